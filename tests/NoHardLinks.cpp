// Loaded into a program under test to stand for a file system without hard links (FAT,
// exFAT): link and linkat fail as they do there, and renameat2 knows no flags.
#include <cerrno>

extern "C" {

int link(const char*, const char*) {
    errno = EPERM;
    return -1;
}

int linkat(int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
}

int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = EINVAL;
    return -1;
}

}  // extern "C"
