// The kernel's file I/O on the devices "cdrom0:" (the disc, read only) and
// "host0:" (the development folder; paths stay inside it).
#pragma once
#include "plt/types.h"

enum {
    PLT_O_RDONLY = 0x0001,
    PLT_O_WRONLY = 0x0002,
    PLT_O_RDWR = 0x0003,
    PLT_O_APPEND = 0x0100,
    PLT_O_CREAT = 0x0200,
    PLT_O_TRUNC = 0x0400,
};

enum { PLT_SEEK_SET = 0, PLT_SEEK_CUR = 1, PLT_SEEK_END = 2 };

// Errors (negative results).
enum {
    PLT_EIO_NOENT = -2,    // no such file or device
    PLT_EIO_IO = -5,       // any host error without a number of its own
    PLT_EIO_BADF = -9,     // bad descriptor
    PLT_EIO_ACCES = -13,   // refused: a path outside host0:, a pipe or device, a write to the disc
    PLT_EIO_INVAL = -22,
    PLT_EIO_MFILE = -24,   // too many open files
    PLT_EIO_NAMETOOLONG = -91,
};
// Other host errors numbered 1 to 34 keep their classic numbers (-28: no space, ...).

int pltOpen(const char* name, int flags);
int pltClose(int fd);
int pltRead(int fd, void* buffer, int size);
int pltWrite(int fd, const void* buffer, int size);
int pltLseek(int fd, int offset, int whence);
