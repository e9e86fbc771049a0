#pragma once
// The options of orvhost's commands, read against one table per command. A row names an option,
// says what it takes, where its value goes and, in words, what the value must be; the words make
// the message when it is not.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class OptionArgument {
    None,   // a flag: its target becomes true
    Text,   // any text
    Texts,  // any text, and the option may be given again: each value goes to the target in turn
    Whole,  // a whole number from the row's minimum to its maximum
    Number, // a number from the row's minimum to its maximum
};

// A target that reads the value itself; answering false takes the value as not what the row's
// words say.
class OptionCheck {
public:
    template <class F>
    OptionCheck(F check) : function(std::make_shared<std::function<bool(const std::string&)>>(std::move(check)))
    {
    }
    bool operator()(const std::string& value) const { return (*function)(value); }

private:
    // Behind a pointer: a std::function copied inside a variant trips GCC 12's maybe-uninitialized
    // warning.
    std::shared_ptr<const std::function<bool(const std::string&)>> function;
};

using OptionTarget = std::variant<bool*, std::string*, std::optional<std::string>*, std::vector<std::string>*, int*,
                                  std::optional<int>*, uint32_t*, uint64_t*, double*, OptionCheck>;

struct OptionRow {
    const char* name;
    OptionArgument argument;
    OptionTarget target;
    const char* takes; // what the value must be: "--block takes a frame count from 1 to 65536"
    double minimum = 0.0;
    double maximum = 0.0;
};

// Sets the targets of the options in args and answers the other arguments, in order. Anything
// from "--" on is an option. On a mistake (an unknown option, one without its value, a value it
// does not take, a single option given twice) answers nothing and puts one line in error.
std::optional<std::vector<std::string>> parseOptions(const std::vector<std::string>& args,
                                                     const std::vector<OptionRow>& table, std::string& error);
