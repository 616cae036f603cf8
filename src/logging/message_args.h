#pragma once
// A composite format and its arguments, carried by reference to the point
// where a line is written. Nothing is formatted until GetMessage.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <velmora/support/format.h>

namespace velmora::logging {

class MessageArgs {
public:
    static constexpr std::int16_t kParametersCount = 0x7FFF;

    explicit MessageArgs(std::string_view fmt) : format(fmt) {}
    MessageArgs(std::string_view fmt, std::span<const FormatArg> params)
        : format(fmt), argsCount(kParametersCount), parameters(params) {}
    template <class A1>
    requires(!std::is_convertible_v<const A1&, std::span<const FormatArg>>)
        MessageArgs(std::string_view fmt, const A1& a1)
        : format(fmt), arg1(a1), argsCount(1) {}
    template <class A1, class A2>
    MessageArgs(std::string_view fmt, const A1& a1, const A2& a2) : format(fmt), arg1(a1), arg2(a2), argsCount(2) {}
    template <class A1, class A2, class A3>
    MessageArgs(std::string_view fmt, const A1& a1, const A2& a2, const A3& a3)
        : format(fmt), arg1(a1), arg2(a2), arg3(a3), argsCount(3) {}

    // The format with its placeholders replaced; a MessageArgs without
    // arguments yields its format unchanged, braces included.
    std::string GetMessage() const {
        std::string out;
        AppendMessage(out);
        return out;
    }
    void AppendMessage(std::string& out) const {
        switch (argsCount) {
            case 1:
            case 2:
            case 3: {
                const FormatArg args[3] = {arg1, arg2, arg3};
                FormatTo(out, format, std::span<const FormatArg>(args, static_cast<std::size_t>(argsCount)));
                break;
            }
            case kParametersCount: FormatTo(out, format, parameters); break;
            default: out.append(format); break;
        }
    }

    std::string_view format;
    FormatArg arg1, arg2, arg3;
    std::int16_t argsCount = 0;
    std::span<const FormatArg> parameters;
};

}  // namespace velmora::logging
