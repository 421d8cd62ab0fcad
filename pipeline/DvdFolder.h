#pragma once

// A DVD-Video folder as rips keep it: "VIDEO_TS", "VIDEO_TS.IFO" and the VOBs in either letter
// case. The one lookup for intake, the batch run and the tools. No Qt.

#include <string>

// The entry of folder whose name matches name in either letter case ("folder/name" as found),
// or an empty text.
std::string EntryIgnoringCase(const std::string& folder, const char* name);

// Whether a folder holds a DVD-Video: it has a "VIDEO_TS" folder with "VIDEO_TS.IFO" in it, or is
// that "VIDEO_TS" folder itself.
bool IsDvdFolder(const std::string& folder);

// The folder holding a DVD's "VIDEO_TS.IFO": folder's "VIDEO_TS", else folder itself; "" when
// neither holds one.
std::string VideoTsFolderOf(const std::string& folder);

// The first VOB of title 1 in a DVD folder (the DVD's title table says which title set holds
// it); "" when none is found.
std::string FirstVobOf(const std::string& folder);
