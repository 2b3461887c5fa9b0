/*
 * Checks the text that makes up desktop entry files, the MIME type derived from a file extension,
 * and the XDG base folders. The key functions take the text of a file and return the changed text,
 * so no file is written here. The folder test does change the process environment and has to put
 * it back.
 */
#include "OvDesktop.h"

#include <gtest/gtest.h>

[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(OvDesktop, ExecLinesQuoteOnlyWhatNeedsIt) {
  struct { const char* program; const char* exec; } cases[] = {
      {"/usr/bin/QVXView", "/usr/bin/QVXView %f"},
      {"/opt/My Apps/QVXView", "\"/opt/My Apps/QVXView\" %f"},
      {"/opt/a$b/v", "\"/opt/a\\\\$b/v\" %f"},       // \$ inside quotes, then the backslash escaped again
      {"/opt/a\"b/v", "\"/opt/a\\\\\"b/v\" %f"},
      {"/opt/50%/v", "/opt/50%%/v %f"},                // a percent is no field code
      {"/opt/a\\b/v", "\"/opt/a\\\\\\\\b/v\" %f"},
  };
  for (const auto& c : cases) EXPECT_EQ(OvDesktopExecLine(QString::fromLatin1(c.program)), QString::fromLatin1(c.exec));
}

TEST(OvDesktop, KeysOfDesktopStyleFiles) {
  const QString original = "# comment\n[Default Applications]\ntext/plain=a.desktop\n\n[Other]\nk=v\n";
  struct { QString section, key, value, expected; } cases[] = {
      {"Default Applications", "text/plain", "b.desktop",
       "# comment\n[Default Applications]\ntext/plain=b.desktop\n\n[Other]\nk=v\n"},
      {"Default Applications", "image/png", "c.desktop",
       "# comment\n[Default Applications]\ntext/plain=a.desktop\nimage/png=c.desktop\n\n[Other]\nk=v\n"},
      {"Other", "k2", "w", "# comment\n[Default Applications]\ntext/plain=a.desktop\n\n[Other]\nk=v\nk2=w\n"},
      {"New", "x", "y", original + "\n[New]\nx=y\n"},
  };
  // Comparing the full text shows that comments, blank lines and other groups survive an edit. A
  // new key goes after its group's last key, ahead of the blank line; a new group goes to the end.
  for (const auto& c : cases) {
    const QString got = OvSetDesktopFileKey(original, c.section, c.key, c.value);
    EXPECT_EQ(got, c.expected) << c.key.toStdString();
    EXPECT_EQ(OvDesktopFileKey(got, c.section, c.key), c.value);
  }
  EXPECT_EQ(OvSetDesktopFileKey("", "S", "k", "v"), "[S]\nk=v\n");
  // The key exists, but in another group, so a lookup must stop at the next heading.
  EXPECT_EQ(OvDesktopFileKey(original, "Other", "text/plain"), "");
  EXPECT_EQ(OvDesktopFileKey(original, "Missing", "k"), "");
}

TEST(OvDesktop, MimeTypeAndFolders) {
  EXPECT_EQ(OvMimeTypeForExtension("QVX"), "application/x-qvx");
  EXPECT_EQ(OvXdgDataHome(), qEnvironmentVariable("XDG_DATA_HOME"));
  EXPECT_EQ(OvXdgConfigHome(), qEnvironmentVariable("XDG_CONFIG_HOME"));
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", "relative/path");  // invalid: the default applies
  EXPECT_TRUE(OvXdgDataHome().endsWith("/.local/share"));
  // Later tests in this process read the same variable.
  qputenv("XDG_DATA_HOME", saved);
}
