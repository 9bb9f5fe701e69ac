// The subcommands of qzprint. Each takes its own arguments (after the
// subcommand's name) and returns the process exit status: 0 success, 1 a
// failure or a rejected value, 2 wrong usage.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qzprint {

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;    // arguments, for the help text
  const char* summary;  // one line
  int (*run)(const Arguments& args, std::ostream& out, std::ostream& err);
};

int RunDescribe(const Arguments& args, std::ostream& out, std::ostream& err);
int RunSettings(const Arguments& args, std::ostream& out, std::ostream& err);
int RunCapabilities(const Arguments& args, std::ostream& out, std::ostream& err);
int RunDecode(const Arguments& args, std::ostream& out, std::ostream& err);
int RunPpd(const Arguments& args, std::ostream& out, std::ostream& err);
int RunPrint(const Arguments& args, std::ostream& out, std::ostream& err);
int RunPrinter(const Arguments& args, std::ostream& out, std::ostream& err);
int RunPostprocess(const Arguments& args, std::ostream& out, std::ostream& err);

}  // namespace qzprint
