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

// The printer's stored default settings record, when it has one, is a whole
// settings record of this driver: false with its path and the damage.
bool CheckStoredSettings(const std::string& printer, std::string* error);

// A description file as a person hands it in: not empty, text, lines ending
// in CR LF. False with the reason (the caller adds the path).
bool CheckDescriptionText(const std::string& path, std::string* error);

}  // namespace qzprint
