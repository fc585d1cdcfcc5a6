#pragma once
// The system's own folders, named as the program names paths (the path mapping finds them on the
// host: C:\Windows is the Windows folder of the Wine prefix's drive C).
#include <string>

// The Windows folder, which holds the system's Fonts and Media: WINDIR when it is set, else
// SystemRoot, else C:\Windows. A value that is empty or not valid text counts as unset, as
// Windows has no such variables.
std::string windows_folder();
