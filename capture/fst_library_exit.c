/* SPDX-License-Identifier: MIT */
/*
 * fstapi ends the process with exit() on some damage it finds. It runs in a
 * child process of tracedrive's (capture/fst_source.cc), which must never run
 * the exit handlers and destructors of the parent's copy of the program:
 * fstapi is compiled with exit() renamed to this, which ends the child at once.
 */
#include <unistd.h>

void tracedrive_fst_exit(int status) { _exit(status); }
