/*
 * Turns a command's argument list into set variables and leftover positional arguments, guided by
 * a table of rows. parseOptions walks the arguments once, finds the row for each option and passes
 * the text that follows to store, which converts it with numberIn where the row asks for a number
 * and then writes through the row's target. Targets are written as the walk goes on, so after a
 * mistake the options before it have already taken effect and the caller should drop them.
 */
#include "tools/orvhost/CommandOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <type_traits>

namespace {

// The whole text as a number, or nothing: no trailing characters, nothing out of range.
std::optional<double> numberIn(const std::string& text, bool whole)
{
    // strtoll and strtod skip leading blanks themselves, so " 5" has to be turned away here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    // The conversions set errno on overflow but do not clear it on success; a stale ERANGE would
    // refuse a good number.
    errno = 0;
    // Whole numbers travel as doubles, which are exact up to 2^53, so a row's bounds should stay
    // below that.
    const double value = whole ? static_cast<double>(std::strtoll(text.c_str(), &end, 10))
                               : std::strtod(text.c_str(), &end);
    // "12k" stops at the k, "1e999" sets ERANGE, and "inf" or "nan" fails the finite test.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

template <class T>
constexpr bool isNumberTarget = std::is_same_v<T, int*> || std::is_same_v<T, std::optional<int>*> ||
                                std::is_same_v<T, uint32_t*> || std::is_same_v<T, uint64_t*> ||
                                std::is_same_v<T, double*>;

// Puts the value where the row says; false when the value is not one the row takes.
bool store(const OptionRow& row, const std::string& value)
{
    std::optional<double> number;
    // A numeric row must state its bounds: with the default 0 and 0 it takes nothing but 0.
    if (row.argument == OptionArgument::Whole || row.argument == OptionArgument::Number) {
        number = numberIn(value, row.argument == OptionArgument::Whole);
        if (!number || *number < row.minimum || *number > row.maximum)
            return false;
    }
    return std::visit(
        [&](const auto& target) -> bool {
            using T = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<T, OptionCheck>) {
                return target(value);
            } else if constexpr (std::is_same_v<T, bool*>) {
                *target = true;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>*>) {
                target->push_back(value);
            } else if constexpr (std::is_same_v<T, std::string*> || std::is_same_v<T, std::optional<std::string>*>) {
                *target = value;
            } else if constexpr (isNumberTarget<T>) {
                if (!number)
                    throw std::logic_error(std::string("option table: ") + row.name + " stores a number from text");
                using Value = std::remove_pointer_t<T>;
                if constexpr (std::is_same_v<Value, std::optional<int>>)
                    *target = static_cast<int>(*number);
                else
                    *target = static_cast<Value>(*number);
            }
            return true;
        },
        row.target);
}

} // namespace

std::optional<std::vector<std::string>> parseOptions(const std::vector<std::string>& args,
                                                     const std::vector<OptionRow>& table, std::string& error)
{
    std::vector<std::string> positional;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is positional, which lets it name a standard stream.
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        const auto row = std::find_if(table.begin(), table.end(), [&](const OptionRow& r) { return arg == r.name; });
        if (row == table.end()) {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        if (row->argument != OptionArgument::Texts && !given.insert(arg).second) {
            error = arg + " is given twice";
            return std::nullopt;
        }
        if (row->argument == OptionArgument::None) {
            store(*row, {});
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        // The next argument is the value even when it starts with "--".
        const std::string& value = args[++i];
        if (!store(*row, value)) {
            error = arg + " takes " + row->takes + ", not " + (value.empty() ? "\"\"" : value);
            return std::nullopt;
        }
    }
    return positional;
}
