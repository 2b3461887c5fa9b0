#pragma once
// Writing a file so that a failure never costs the file that was there: the
// bytes go into a temporary file beside the target, which takes the target's
// place only once everything was written.
#include <QIODevice>
#include <QString>
#include <functional>

// Runs write on the temporary file and then replaces target with it. When
// write throws, or a byte cannot be written, target stays as it was and the
// temporary file is removed; write's exception passes on, otherwise
// OvException "Cannot create file <target>" or "Cannot write file <target>".
// Unbuffered makes a short write show at the write call itself.
void OvWriteFileSafely(const QString& target, const std::function<void(QIODevice&)>& write,
                       bool unbuffered = false);
