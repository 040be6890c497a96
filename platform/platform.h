#pragma once

// The platform seam: all that the programs, the engine and the tools need from the operating
// system. Outside a backend folder (platform/posix/ for Linux, platform/win32/ for Windows) no
// code includes an OS header, and no header of platform/ names an OS type: each backend keeps its
// handles in structs of its own behind the seam's classes (Window::Native), the way a database
// keeps its Unix or Windows file behind one file interface.
//
// The same on every system (platform/*.cpp):
//   application.cpp  Timer and Application, all but Run: timer bookkeeping and scheduling
//                    (EarliestTimer, WaitTimeoutMs, FireDueTimer), RunHandler, ShowException
//   error_box.cpp    ErrorBoxText (the full-stop rule), ErrorBoxLine ("<program>: <text>")
//   fault_injection.cpp  the test-only plan that makes the file layer fail at a chosen call
//   os_error.cpp     OsError
//   path.cpp         ExtractDirPart, ExtractNamePart (split at PathSeparator)
//   power_cut.cpp    the test-only recording of the file layer's changes to the disk, from which
//                    a test builds the disk as a power cut would leave it
//   process.cpp      Process::ReadOutputLine, ReadAllOutput (over the backend's ReadOutput),
//                    ProgramBesideThisOne
//   random.cpp       RandomGenerator
//   watchdog.cpp     Watchdog (a deadline watched on a thread of its own)
//   whole_file.cpp   AllocateFileBuffer (the buffer a whole file is read into)
//
// What a backend provides, header by header (check a new backend against this list):
//   application.h        Application::Run: waits until the main window has a sender or
//                        WaitTimeoutMs() has passed (-1: no limit), serves one message with
//                        Window::ServeOne inside RunHandler, stops when Terminated(), then calls
//                        FireDueTimer(); an interrupted wait is retried, a failed one throws.
//   error_box.h          ShowErrorBox(programName, text)
//   window.h             struct Window::Native; Window() (a fresh handle, unique among the
//                        user's live windows, gone with its owner), ~Window(), Window::ServeOne
//                        (sets the sender's process id while the procedure runs), SendMessage
//                        (blocks until answered; 0 for an absent window or another user's);
//                        Windows: the window's OwnProcedure answers outside ServeOne
//   process.h            struct Process::Native; Process (an exact argument list, the options'
//                        folder and streams, no other handle inherited), ~Process (as its
//                        ChildLifetime says), moves, Id, ExitStatus, Wait, WaitFor, Kill,
//                        WriteInput, CloseInput, ReadOutput (with a time limit); ThisProgramPath
//   clock.h              Sleep, TickCountMs, ClockSeed
//   watchdog.h           EndProcessNow (exit code 0 at once, from any thread)
//   code_page.h          Utf8ToCodePage, CodePageToUtf8 (a stateful converter is flushed)
//   process_arguments.h  ProcessArguments (Windows: GetCommandLineW split by common/'s rule)
//   os_error.h           the system's error numbers mapped onto the Error* codes callers test
//                        for, in every OsError the backend throws
//   file.h               File: the constructor for each OpenMode with its sharing and deferred
//                        truncation, the destructor and moves, Size, ReadExactAt, WriteExactAt,
//                        Truncate, FlushToDisk, StartFlushToDisk, CopyPermissionsFrom,
//                        TryTakeRunLock, Close
//   file_system.h        FileExists, DeleteFile, TryDeleteFile, RenameNoReplace, RenameReplacing,
//                        IsSameFile, FlushFolder, CreateUniqueFile (and the PathSeparator and
//                        MaxPathLength constants)
//   whole_file.h         ReadWholeFile (into an AllocateFileBuffer buffer; a pipe too);
//                        ReplaceFileAtomically (a list of pieces, written without joining them,
//                        through a FileReplacement, with a Durability choice)
//   file_replacement.h   FileReplacement: a private temporary beside the target, its
//                        permissions, Commit (flush, rename over the target, flush the folder),
//                        deleted when not committed
//   huge_pages.h         AdviseHugePages (a hint; a no-op where the system has none)
//   automation.h         CreateAutomationObject (Windows: CLSIDFromProgID, CoCreateInstance for
//                        IDispatch; Linux: no class is registered), the AutomationObject behind it
//                        (GetIDsOfNames and Invoke), AutomationApartment (CoInitialize)
//
// Every file operation of file.h, file_system.h, whole_file.h and file_replacement.h that reaches
// the disk asks FileFaultDue (fault_injection.h) first and, when told to, fails as the system's
// error for the injected fault would make it fail. A backend that supports the power-cut recording
// (power_cut.h; Linux) reports there each change it has made to the disk.
// Every handle a backend opens is closed on every path and not inherited by child processes.
// <windows.h> defines SendMessage and DeleteFile as macros: a Windows source that includes it
// undefines them before it defines or calls the seam's functions of those names.
