// A DVD's VIDEO_TS.IFO as the program reads it, for the VOB whose time the output takes.

#include <sys/stat.h>

#include <cstdint>

#include "pipeline/DvdFolder.h"
#include "pipeline/SideFiles.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dvd = [] {
        const std::string folder = fuzzinput::Folder() + "/DVD";
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/VIDEO_TS").c_str(), 0700);
        return folder;
    }();
    fuzzinput::File("DVD/VIDEO_TS/VIDEO_TS.IFO", data, size);
    IsDvdFolder(dvd);
    FirstVobOf(dvd);
    sidefiles::TimeSourceOf(dvd, true);
    return 0;
}
