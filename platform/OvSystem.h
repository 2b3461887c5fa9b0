#pragma once
// Names the system knows us by.
#include <QString>

// The machine's host name; empty when the system cannot tell.
QString OvSystemComputerName();
// The name of the user the process runs as; empty when the system cannot tell.
QString OvSystemUserName();
// The file of a loaded module: nullptr is the program itself, anything else a
// handle returned by dlopen. Empty when the handle is unknown.
QString OvSystemModulePath(void* moduleHandle);
