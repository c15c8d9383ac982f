/*
 * Splits a command line into positional arguments, valued options and flags, and turns option
 * texts into numbers. parseArgs looks each option up in the caller's specs, which decide whether
 * it consumes a value, and stores texts unconverted; the caller fetches them with value() and
 * passes them to parseInt or parseDouble. Failures come back as false, with a message from
 * parseArgs only.
 */
#include "args.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace lumora::cli {

std::optional<std::string> ParsedArgs::value(const std::string &name) const
{
    const auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

bool parseArgs(const std::vector<std::string> &args, const std::vector<OptionSpec> &specs, ParsedArgs &parsed,
               std::string &error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            // A lone "-" is positional, but "-5" is refused as an option unless "--" came before
            // it.
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && arg != "-") {
                error = "unknown option " + arg;
                return false;
            }
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only: "--to=a=b" gives the value "a=b", and "--to=" an empty
        // one.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionSpec *spec = nullptr;
        for (const OptionSpec &s : specs)
            if (name == s.name)
                spec = &s;
        if (!spec) {
            error = "unknown option --" + name;
            return false;
        }
        if (!spec->takesValue) {
            if (inlineValue) {
                error = "option --" + name + " takes no value";
                return false;
            }
            parsed.flags[name] = true;
            continue;
        }
        if (inlineValue) {
            parsed.values[name] = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even if it begins with dashes.
            parsed.values[name] = args[++i];
        } else {
            error = "option --" + name + " needs a value";
            return false;
        }
    }
    return true;
}

bool parseInt(const std::string &text, int &value)
{
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Where long is wider than int, strtol accepts values that int cannot hold, hence the range
    // test.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

bool parseDouble(const std::string &text, double &value)
{
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan"; isfinite refuses them.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

}  // namespace lumora::cli
