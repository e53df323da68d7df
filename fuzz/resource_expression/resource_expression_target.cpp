// viFindRsrc's expression matcher on any bytes: "<expression>\n<name>". Its
// oracle is a reference matcher of the documented syntax (written another
// way: a tree and sets of positions); both must refuse the same
// expressions and agree on every name.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "reference_matcher.h"
#include "resource_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const std::string_view expression = input.substr(0, newline);
    const std::string_view name = input.substr(newline + 1);
    if (expression.size() > 64 || name.size() > 128) return 0;  // the reference is slow
    const auto compiled = visa_impl::ResourceExpression::compile(expression);
    const auto tree = reference::parse(expression);
    FUZZ_CHECK(compiled.has_value() == (tree != nullptr));
    if (!compiled) return 0;
    FUZZ_CHECK(compiled->matches(name) == reference::matches(*tree, name));
    return 0;
}
