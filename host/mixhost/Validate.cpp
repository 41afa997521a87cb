#include "Commands.h"
namespace mixhost {
int runValidate(const std::vector<std::string>&) {
    return 1;
}
void printValidateHelp(std::ostream&) {}
} // namespace mixhost
