#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace testing_support {

// A FUSE mount through bindfs of a folder "below" at "mount", both in a temporary folder, for
// the object's life; mounted() is false where none can be made here.
class FuseMount {
  public:
    FuseMount() {
        std::filesystem::create_directories(below());
        std::filesystem::create_directories(mount());
        mounted_ =
            std::system(("bindfs '" + below() + "' '" + mount() + "' 2>/dev/null").c_str()) == 0;
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    ~FuseMount() {
        if (mounted_)
            (void)!std::system(
                ("fusermount3 -u '" + mount() + "' 2>/dev/null || umount '" + mount() + "'")
                    .c_str());
    }

    bool mounted() const { return mounted_; }
    std::string below() const { return dir_.file("below"); }
    std::string mount() const { return dir_.file("mount"); }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace testing_support
