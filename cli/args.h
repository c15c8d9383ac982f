// Command-line parsing: positional arguments, "--name value", "--name=value"
// and flags; "--" ends the options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumora::cli {

struct OptionSpec {
    const char *name;  // without the dashes
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options with values (the last one wins)
    std::map<std::string, bool> flags;

    bool has(const std::string &name) const { return values.count(name) || flags.count(name); }
    std::optional<std::string> value(const std::string &name) const;
};

// Parses args against specs; false with a message on an unknown option or a
// missing value.
bool parseArgs(const std::vector<std::string> &args, const std::vector<OptionSpec> &specs, ParsedArgs &parsed,
               std::string &error);

// Strict number parsing (the whole text, no blanks).
bool parseInt(const std::string &text, int &value);
bool parseDouble(const std::string &text, double &value);

}  // namespace lumora::cli
