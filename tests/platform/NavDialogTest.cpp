// The open dialog against the fake chooser: what each answer of the chooser
// becomes, how the chooser is started, and the callback's messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "platform/FakeChooserFixture.h"
#include "platform/NavDialog.h"

namespace kp = kvl::platform;

namespace {

// Each test starts a fake chooser, builds a ModelDialog, runs it and compares the status, the user
// action and the reply with what that chooser's mode should lead to. RecordingProc notes the
// callback's messages in the two globals below, and ModelDialog's constructor empties them, so
// they describe the dialog built last. ReplyPaths turns a dialog's reply into a status and a list
// of paths. The environment and the chooser program have to be set before NavDialogRun, because
// that call is what starts the chooser.
std::vector<long> gMessages;
kp::NavUserAction gActionSeen = kp::kNavUserActionNone;

// The action is fetched from inside the callback, through the record's context, so gActionSeen
// shows what a host would see at that moment and not what is stored after the run. userData must
// point to an int; ModelDialog passes its own counter.
void RecordingProc(long message, kp::NavCBRec* params, void* userData) {
  gMessages.push_back(message);
  if (message == kp::kNavCBUserAction) gActionSeen = kp::NavDialogGetUserAction(params->context);
  *static_cast<int*>(userData) += 1;
}

// A dialog for *.kvl and *.obj that allows several files, disposed of when the
// test ends.
struct ModelDialog {
  kp::NavDialogRef ref = nullptr;
  // The dialog holds this member's address as its user data, so a ModelDialog must stay where it
  // was built. A copy would also dispose of the same ref twice.
  int callbacks = 0;
  // Steps are checked with EXPECT because gtest's ASSERT macros cannot be used in a constructor; a
  // failed step is recorded and the next ones still run.
  explicit ModelDialog(std::uint32_t flags = kp::kNavAllowMultipleFiles, std::string title = "Pick models") {
    kp::NavDialogCreationOptions options;
    EXPECT_EQ(kp::NavGetDefaultDialogCreationOptions(&options), kp::kStatusOK);
    options.optionFlags = flags;
    options.windowTitle = std::move(title);
    EXPECT_EQ(kp::NavCreateGetFileDialog(&options, nullptr, RecordingProc, &callbacks, &ref), kp::kStatusOK);
    kp::TypeIdentifierArray* types = kp::CFArrayCreateMutable();
    // The mixed case is deliberate: "OBJ" has to come out as "obj" in the filter that
    // ChooserIsStartedWithTheDialogsSettings compares.
    for (const char* ext : {"kvl", "OBJ"}) {
      kp::TypeIdentifier* id = kp::UTTypeCreatePreferredIdentifierForTag(ext);
      EXPECT_TRUE(kp::CFArrayAppendValue(types, id));
      // The test gives up its own reference as soon as the array has the identifier, and the
      // array's once the filter is set. Both extensions must still reach the chooser when the
      // dialog runs later.
      kp::CFRelease(id);
    }
    EXPECT_EQ(kp::NavDialogSetFilterTypeIdentifiers(ref, types), kp::kStatusOK);
    kp::CFRelease(types);
    // Reset last, so that a test sees only messages sent after construction. The callbacks counter
    // is not reset here.
    gMessages.clear();
    gActionSeen = kp::kNavUserActionNone;
  }
  ~ModelDialog() { kp::NavDialogDispose(ref); }
};

// The reply is read even when the status is a failure: count starts at 0, so a reply without a
// selection gives an empty list.
std::vector<std::string> ReplyPaths(kp::NavDialogRef dialog, kp::PlatformStatus* status) {
  kp::NavReplyRecord reply;
  *status = kp::NavDialogGetReply(dialog, &reply);
  std::vector<std::string> paths;
  std::int32_t count = 0;
  kp::AECountItems(&reply.selection, &count);
  // Items are numbered from 1, so the last index is count itself.
  for (std::int32_t i = 1; i <= count; ++i) {
    kp::FileRef ref;
    EXPECT_EQ(kp::AEGetNthPtr(&reply.selection, i, &ref), kp::kStatusOK);
    paths.push_back(ref.path);
  }
  // The record may call itself valid only when it holds at least one file; this is checked for
  // cancelled and never-run dialogs too.
  EXPECT_EQ(reply.validRecord, count > 0);
  kp::NavDisposeReply(&reply);
  return paths;
}

}  // namespace

TEST(NavDialog, EachChooserEndingGivesItsStatus) {
  kvltest::TempFolder dir;
  const std::string model = dir.Create("m.obj");
  // run is what NavDialogRun returns and reply what NavDialogGetReply returns afterwards. They
  // differ for a cancel: the dialog ran properly, so run is OK, and only the reply says that the
  // user cancelled. When the run itself fails, the reply reads as if the dialog had never run.
  struct Case {
    const char* mode;
    const char* exitCode;
    const char* noiseMB;
    kp::PlatformStatus run;
    kp::PlatformStatus reply;
    kp::NavUserAction action;
  };
  // Exit code 127 is the usual sign of a command that was not found, so it alone counts as a
  // missing chooser; 255 and 5 are plain failures, as is a crash.
  const Case cases[] = {
      {"choose", "", "", kp::kStatusOK, kp::kStatusOK, kp::kNavUserActionOpen},
      {"cancel", "", "", kp::kStatusOK, kp::kStatusUserCanceled, kp::kNavUserActionCancel},
      {"nodisplay", "", "", kp::kStatusNoDisplay, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
      {"exit", "127", "", kp::kStatusChooserMissing, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
      {"exit", "255", "", kp::kStatusChooserFailed, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
      {"exit", "5", "", kp::kStatusChooserFailed, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
      {"crash", "", "", kp::kStatusChooserFailed, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
      // Megabytes of warnings must neither block the chooser nor hide its answer.
      {"choose", "", "6", kp::kStatusOK, kp::kStatusOK, kp::kNavUserActionOpen},
      {"nodisplay", "", "6", kp::kStatusNoDisplay, kp::kStatusDialogNotRun, kp::kNavUserActionNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.exitCode + " " + c.noiseMB);
    kvltest::FakeChooser chooser(c.mode);
    chooser.Answer({model});
    kvltest::ScopedEnv code("FAKE_CHOOSER_EXIT", c.exitCode);
    // No noise is passed as null, not as an empty string, the same form that takes DISPLAY away in
    // the no-display test.
    kvltest::ScopedEnv noise("FAKE_CHOOSER_NOISE_MB", *c.noiseMB ? c.noiseMB : nullptr);
    ModelDialog dialog;
    EXPECT_EQ(kp::NavDialogRun(dialog.ref), c.run);
    EXPECT_EQ(kp::NavDialogGetUserAction(dialog.ref), c.action);
    kp::PlatformStatus status;
    const auto paths = ReplyPaths(dialog.ref, &status);
    EXPECT_EQ(status, c.reply);
    EXPECT_EQ(paths, c.reply == kp::kStatusOK ? std::vector<std::string>{model} : std::vector<std::string>{});
  }
}

TEST(NavDialog, MissingOrUnrunnableProgram) {
  kvltest::TempFolder dir;
  const std::string notExecutable = dir.Create("chooser", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string program;
    kp::PlatformStatus run;
  };
  // A missing program is reported alike for a bare name and for a full path. A file that exists
  // but cannot be executed is a failure, not a missing chooser.
  const Case cases[] = {
      {"kvl-no-such-chooser", kp::kStatusChooserMissing},
      {dir.File("missing"), kp::kStatusChooserMissing},
      {notExecutable, kp::kStatusChooserFailed},
  };
  // Built before the loop because it installs its own chooser program, which SetFileChooserProgram
  // must then override.
  kvltest::FakeChooser chooser;
  for (const Case& c : cases) {
    kp::SetFileChooserProgram(c.program);
    ModelDialog dialog;
    EXPECT_EQ(kp::NavDialogRun(dialog.ref), c.run) << c.program;
  }
}

TEST(NavDialog, NoDisplayIsReportedWithoutStartingTheChooser) {
  kvltest::FakeChooser chooser;
  kvltest::ScopedEnv noX("DISPLAY", nullptr);
  ModelDialog dialog;
  EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusNoDisplay);
  // An empty recording shows that the status came from a check made before the start, not from a
  // chooser that ran and complained.
  EXPECT_EQ(chooser.Recorded("args"), "");
  // A Wayland display is as good as an X one.
  kvltest::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
}

TEST(NavDialog, OutputBeyondTheLimitIsAFailure) {
  kvltest::FakeChooser chooser("flood");
  // This settles only that 65 MB of output is too much, not where the limit lies.
  kvltest::ScopedEnv size("FAKE_CHOOSER_FLOOD_MB", "65");
  ModelDialog dialog;
  EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusChooserFailed);
}

TEST(NavDialog, ChooserIsStartedWithTheDialogsSettings) {
  kvltest::TempFolder cwd;
  const auto oldCwd = std::filesystem::current_path();
  // The last argument is expected to name the current directory, so the test moves to a folder of
  // its own.
  std::filesystem::current_path(cwd.path());
  // Cancelling is enough here: the arguments are recorded whatever the answer, and a cancelled run
  // still returns OK.
  kvltest::FakeChooser chooser("cancel");
  {
    ModelDialog dialog;
    ASSERT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
    const auto first = chooser.Arguments();
    ASSERT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
    const auto second = chooser.Arguments();
    // An ASSERT, since the checks below index up to first[7].
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], kvltest::FakeChooserPath());
    EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.begin() + 4),
              (std::vector<std::string>{"--file-selection", "--modal", "--multiple"}));
    // "--separator=" is 12 characters long; what follows differs from run to run and is compared
    // only between the two runs.
    EXPECT_EQ(first[4].substr(0, 12), "--separator=");
    EXPECT_NE(first[4], second[4]) << "each run needs a fresh separator";
    EXPECT_EQ(first[5], "--title=Pick models");
    // Each letter becomes a pair of both cases, "obj" giving [oO][bB][jJ], so that A.OBJ and b.Kvl
    // are offered as well.
    EXPECT_EQ(first[6], "--file-filter=kvl, obj files | *.[kK][vV][lL] *.[oO][bB][jJ]");
    // Compared with current_path() and not cwd.path(), because the system reports the directory
    // with symbolic links resolved.
    EXPECT_EQ(first[7], "--filename=" + std::filesystem::current_path().string() + "/");
  }
  {
    // Without the option only one file can be chosen; the chooser opens in
    // the current directory.
    ModelDialog dialog(0, "");
    ASSERT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
    const auto args = chooser.Arguments();
    EXPECT_EQ(std::count(args.begin(), args.end(), "--multiple"), 0);
    // An empty title must leave the option out altogether; the prefix test would also catch a bare
    // "--title=".
    EXPECT_EQ(std::count_if(args.begin(), args.end(),
                            [](const std::string& a) { return a.starts_with("--title"); }),
              0);
    EXPECT_EQ(args.back(), "--filename=" + std::filesystem::current_path().string() + "/");
  }
  // Restored before cwd goes out of scope, so the process is not left in a folder that is being
  // removed.
  std::filesystem::current_path(oldCwd);
}

TEST(NavDialog, SeveralPathsFromASingleFileDialogAreRefused) {
  kvltest::TempFolder dir;
  kvltest::FakeChooser chooser;
  chooser.Answer({dir.Create("a.obj"), dir.Create("b.obj")});
  // With no flags one path is the most a valid answer can hold. Two are refused as a whole, not
  // reduced to the first.
  ModelDialog dialog(0);
  EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusChooserFailed);
}

// The host may block or ignore signals and leave descriptors open without
// close-on-exec; none of that may reach the chooser. It also runs with a
// UTF-8 character set though the tests run under LC_ALL=C.
TEST(NavDialog, ChooserStartsClean) {
  kvltest::FakeChooser chooser("cancel");
  const int leaky = ::open("/dev/null", O_RDONLY);
  // Opened without O_CLOEXEC, the descriptor would survive exec. It must be 3 or more, or it would
  // be hidden among the standard ones and the check would prove nothing.
  ASSERT_GE(leaky, 3);
  struct sigaction ignore {
  }, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  // Ignored signals and the blocked mask both pass through exec, unlike handlers, so the child
  // would inherit them unless they are reset for it.
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  {
    ModelDialog dialog;
    EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
  }
  // The test's own signal state is put back before the checks, so an ASSERT that stops the test
  // below cannot leave it changed.
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  ::close(leaky);
  // ls lists its own descriptor of /proc/self/fd as 3.
  EXPECT_EQ(chooser.Recorded("fds"), "0\n1\n2\n3\n");
  // Signals 1 to 31 only: the C library's own two real-time signals are set
  // to ignored by posix_spawn itself, and a program's C library re-arms them.
  std::istringstream lines(chooser.Recorded("signals"));
  std::string name;
  unsigned long long mask = 0;
  for (const char* expected : {"SigBlk:", "SigIgn:"}) {
    ASSERT_TRUE(lines >> name >> std::hex >> mask);
    EXPECT_EQ(name, expected);
    // Bit n-1 stands for signal n, so 0x7fffffff covers 1 to 31. An inherited SIGINT (2) would
    // show as 0x2, SIGPIPE (13) as 0x1000 and SIGTERM (15) as 0x4000.
    EXPECT_EQ(mask & 0x7fffffffu, 0u) << expected;
  }
  EXPECT_EQ(chooser.Recorded("charmap"), "UTF-8\n");
}

// A host that sets SIGCHLD to SIG_IGN has its children reaped for it; the
// answer then has to be judged by the output alone.
TEST(NavDialog, AnswerIsReadWhenTheExitStatusIsLost) {
  kvltest::TempFolder dir;
  const std::string model = dir.Create("m.kvl");
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // From here waiting for a child fails with ECHILD, because the kernel has already discarded its
  // exit status.
  sigaction(SIGCHLD, &ignore, &old);
  for (const char* mode : {"choose", "cancel"}) {
    kvltest::FakeChooser chooser(mode);
    chooser.Answer({model});
    ModelDialog dialog;
    EXPECT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK) << mode;
    kp::PlatformStatus status;
    const auto paths = ReplyPaths(dialog.ref, &status);
    // With no exit status, a path in the output means a choice and no output means a cancel; both
    // runs count as OK.
    EXPECT_EQ(paths.size(), std::string(mode) == "choose" ? 1u : 0u) << mode;
  }
  sigaction(SIGCHLD, &old, nullptr);
}

TEST(NavDialog, CallbackHearsStartActionAndEnd) {
  kvltest::TempFolder dir;
  kvltest::FakeChooser chooser;
  chooser.Answer({dir.Create("a.obj")});
  {
    ModelDialog dialog;
    kp::PlatformStatus status;
    // Asking for the reply before any run must be answered with a status of its own.
    ReplyPaths(dialog.ref, &status);
    EXPECT_EQ(status, kp::kStatusDialogNotRun);
    ASSERT_EQ(kp::NavDialogRun(dialog.ref), kp::kStatusOK);
    EXPECT_EQ(gMessages, (std::vector<long>{kp::kNavCBStart, kp::kNavCBUserAction, kp::kNavCBTerminate}));
    EXPECT_EQ(gActionSeen, kp::kNavUserActionOpen);
    // The counter is never reset, so exactly 3 also shows that neither creating the dialog nor the
    // early reply request sent a message.
    EXPECT_EQ(dialog.callbacks, 3);
  }
  kp::SetFileChooserProgram("kvl-no-such-chooser");
  ModelDialog failing;
  EXPECT_EQ(kp::NavDialogRun(failing.ref), kp::kStatusChooserMissing);
  // A failed start still pairs start with terminate, so a host can undo in the second what it did
  // in the first; no user action comes between.
  EXPECT_EQ(gMessages, (std::vector<long>{kp::kNavCBStart, kp::kNavCBTerminate}));
}

TEST(NavDialog, DialogsAreCountedUntilDisposed) {
  // Counted relative to the start, so dialogs alive elsewhere in the process would not disturb the
  // result.
  const std::int32_t before = kp::NavLiveDialogCount();
  {
    ModelDialog a, b;
    EXPECT_EQ(kp::NavLiveDialogCount(), before + 2);
  }
  EXPECT_EQ(kp::NavLiveDialogCount(), before);
  kp::NavDialogDispose(nullptr);
  EXPECT_EQ(kp::NavLiveDialogCount(), before);
}

TEST(TypeIdentifiers, OnlyPlainExtensionsMakeIdentifiers) {
  // Refused are an empty tag, a leading dot, a space, a slash, a non-ASCII letter and a tag of 33
  // characters.
  for (const char* bad : {"", ".obj", "o b", "obj/", "\xc3\xa9", "abcdefghijklmnopqrstuvwxyz0123456"}) {
    EXPECT_EQ(kp::UTTypeCreatePreferredIdentifierForTag(bad), nullptr) << bad;
  }
  kp::TypeIdentifier* id = kp::UTTypeCreatePreferredIdentifierForTag("OBJ2");
  ASSERT_NE(id, nullptr);
  // Digits are allowed and letters are lowered, so "OBJ2" and "obj2" name the same type.
  EXPECT_EQ(id->extension, "obj2");
  kp::CFRelease(id);
}
