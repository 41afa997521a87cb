// Bundles made hostile by the test from the built one: each is refused at
// once with a reason and status 2, by every command that opens a bundle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "MixhostRun.h"

namespace {

using namespace mixhosttest;

// Copies the built bundle once per case, damages the copy in one way, then runs info, info --json,
// render and validate on it. copyBundle hands back both the bundle folder and the module inside
// it, so a case can spoil either the module or Info.plist while the commands are given the folder.
// Damage is done to the copy, so the cases do not build on one another. A case passes when the
// four runs end with status 2 and print its message.
const std::string kVelmoran =
    std::string(MIXHOST_PATH).substr(0, std::string(MIXHOST_PATH).rfind('/')) + "/Velmoran.bundle";

// Another architecture than this host's, as the message names both.
#if defined(__aarch64__)
constexpr unsigned char kOtherMachine = 62; // EM_X86_64
const char* const kOtherArchitecture =
    "cannot be loaded: it is built for x86-64, this host is AArch64";
#else
constexpr unsigned char kOtherMachine = 183; // EM_AARCH64
const char* const kOtherArchitecture =
    "cannot be loaded: it is built for AArch64, this host is x86-64";
#endif

class HostileBundleTest : public MixhostTest {
protected:
    // A copy of the built bundle under `name`, and the path of its module.
    std::string copyBundle(const std::string& name, std::string& module) {
        // The copy is named after its case, so cases that share the test's folder do not overwrite
        // one another.
        const std::string bundle = path(name + ".bundle");
        EXPECT_EQ(
            std::system(("cp -r " + shellQuote(kVelmoran) + " " + shellQuote(bundle)).c_str()), 0);
        const CliRun find = runCommand("find " + shellQuote(bundle) + " -name '*.so'", dir_);
        // Takes the first line that find prints. With no match `module` ends up empty, which the
        // test checks before it spoils anything.
        module = find.out.substr(0, find.out.find('\n'));
        return bundle;
    }
};

TEST_F(HostileBundleTest, EachIsRefusedAtOnceWithAReason) {
    struct Case {
        const char* name;
        // Returns void because a failing ASSERT_ macro, as used in these lambdas, leaves its
        // function without a value.
        std::function<void(const std::string& bundle, const std::string& module)> spoil;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Truncated",
         [](const std::string&, const std::string& module) {
             // The length must stay in step with the 3000 in the message. The message stops before
             // the second byte count, which depends on how the module was built.
             ASSERT_EQ(truncate(module.c_str(), 3000), 0);
         },
         "cannot be loaded: it is cut short at 3000 bytes: its parts reach to byte "},
        {"OtherArchitecture",
         [](const std::string&, const std::string& module) {
             // e_machine, little-endian.
             const int fd = open(module.c_str(), O_WRONLY);
             const unsigned char machine[2] = {kOtherMachine, 0};
             // The field sits at byte 18, after 16 identification bytes and a two-byte type. Both
             // machine numbers are below 256, so the high byte is 0.
             ASSERT_EQ(pwrite(fd, machine, 2, 18), 2);
             close(fd);
         },
         kOtherArchitecture},
        {"NotElf",
         [](const std::string&, const std::string& module) {
             std::remove(module.c_str());
             std::FILE* file = std::fopen(module.c_str(), "w");
             std::fputs("#!/bin/sh\necho not a module\n", file);
             std::fclose(file);
         },
         "cannot be loaded: it is not an ELF shared object"},
        {"FifoModule",
         [](const std::string&, const std::string& module) {
             // mkfifo fails on a path that exists, so the module goes first. A plain open of a
             // FIFO for reading waits for a writer, and none comes here.
             std::remove(module.c_str());
             ASSERT_EQ(mkfifo(module.c_str(), 0644), 0);
         },
         "cannot be loaded: it is a FIFO, not a regular file, so it cannot be mapped"},
        {"DeviceModule",
         [](const std::string&, const std::string& module) {
             std::remove(module.c_str());
             ASSERT_EQ(symlink("/dev/zero", module.c_str()), 0);
         },
         "cannot be loaded: it is a character device, not a regular file, so it cannot be mapped"},
        {"FifoPlist",
         [](const std::string& bundle, const std::string&) {
             const std::string plist = bundle + "/Contents/Info.plist";
             std::remove(plist.c_str());
             ASSERT_EQ(mkfifo(plist.c_str(), 0644), 0);
         },
         "Info.plist' is a FIFO, not a regular file; not opened"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string module;
        const std::string bundle = copyBundle(test.name, module);
        ASSERT_FALSE(module.empty());
        test.spoil(bundle, module);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", bundle},
              {"info", bundle, "--json"},
              {"render", bundle, "--size", "16x16", "--frames", "2", "--out", path("r")},
              {"validate", bundle, "--level", "1"}}) {
            SCOPED_TRACE(args[0]);
            // The guard only ends a run that hangs on the bundle.
            const CliRun run = mixhost(args, "timeout -s KILL 120");
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            // Both streams are searched, so the case does not depend on which one a command
            // reports to.
            EXPECT_NE((run.out + run.err).find(test.message), std::string::npos)
                << run.out << run.err;
        }
    }
}

} // namespace
