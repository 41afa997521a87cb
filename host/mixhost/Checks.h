// The conformance checks of mixhost validate. Each check is a small record
// with a name, registered once in allChecks(), and runs on its own context
// and plug-in objects so that one check's damage cannot leak into the next.
#pragma once

#include <string>
#include <vector>

#include "Session.h"

namespace mixhost {

struct CheckOptions {
    std::string bundle;
    int frames = 3000; // frames of the hostile-position run
    unsigned seed = 1; // for the random positions and srand
};

class CheckContext {
public:
    explicit CheckContext(const CheckOptions& checkOptions) : options(checkOptions) {}

    // Records a problem; the first one is the check's reason.
    void fail(const std::string& problem);
    // What a passing check found, for the report.
    void summary(const std::string& text) { summary_ = text; }
    bool passed() const { return problems_ == 0; }
    std::string reason() const;

    const CheckOptions& options;

private:
    int problems_ = 0;
    std::string first_;
    std::string summary_;
};

struct Check {
    const char* name;
    const char* what;
    void (*run)(CheckContext& context);
};

const std::vector<Check>& allChecks();

// Opens the bundle and makes one plug-in object; what validate reports
// about the plug-in before the checks. False and a message when the plug-in
// cannot be run at all.
struct PluginFacts {
    std::string name;
    std::string author;
    std::string renderer;
    std::string version;
};
bool probePlugin(const std::string& bundle, PluginFacts& facts, std::string& error);

} // namespace mixhost
