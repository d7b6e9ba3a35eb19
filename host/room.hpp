// The host room: every call to the platform (files by directory handle and bare name,
// path forms, the environment, signals, the process), the console and fatal run-time
// errors. It gives mechanisms and decides nothing with them: what a look's answer means
// and what may be opened, created, kept or removed are the files room's rules, above it.
//
// The host.hpp interface is written once per platform, each split by concern: for POSIX
// hosts host_posix.cpp (the platform codes, path forms, the look at a name, directories),
// host_posix_files.cpp (an open file's calls and the narrow file calls of
// file_primitives.hpp beneath the rules) and host_posix_process.cpp (the process, its
// threads, the break signals, the console, the environment); the same three for Windows,
// chosen by their names. Each host's own codes stand as tables of data beside them
// (host_codes_posix.hpp, host_codes_windows.hpp). What both hosts do alike is written
// once (host_common.cpp: the lookups in those tables, the break action's record and the
// holds that nest, the standard handles, a text grown until it fits, the environment's
// one rule, a read and a write of every byte asked, a path ended by its separator;
// program_directory.cpp).
//
// It is the one home of the numbers the programs report: the platform codes with their
// texts (platform_codes.hpp), the run-time errors the programs store themselves
// (run_time_errors.hpp) and the processor exceptions with their run-time errors
// (processor_exceptions.hpp), which both hosts and the fatal path read; OwnedHandle
// closes a file once and reports the close.
//
// It may use the C++ standard library and the platform's own calls; nothing else of the
// system.
#pragma once
