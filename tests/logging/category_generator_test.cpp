/*
 * Checks how a compiler's function name becomes a log source name and then a list of categories.
 * SourceName strips return type, arguments, template parts, anonymous namespaces and lambda
 * suffixes and joins the rest with dots; FromSourceName turns that into prefixes; ForFunction
 * yields the list for a function name and caches it. The first two are tested on fixed strings,
 * the last on names the compiler really produces.
 */
#include <velmora/logging/category_generator.h>

#include <gtest/gtest.h>

#include "function_name.h"

namespace Game::Ads {
struct Banner {
    static const char* Show() { return VELMORA_TEST_FUNCTION_NAME(); }
};
template <class T>
struct Queue {
    // The name is taken inside a lambda in a class template, so the text can carry both template
    // arguments and a lambda suffix for the generator to remove.
    const char* Push(T) const {
        return [] { return VELMORA_TEST_FUNCTION_NAME(); }();
    }
};
}  // namespace Game::Ads

namespace velmora::logging {
namespace {

TEST(CategoryGeneratorTest, SourceNamesFromFunctionNames) {
    // Spellings from different compilers are listed as text, so they are tested whichever compiler
    // builds the test.
    const struct {
        const char* function;
        const char* expected;
    } cases[] = {
        {"void Game::Ads::Banner::Show()", "Game.Ads.Banner.Show"},
        {"static void Game::Ads::Banner::Show(int, const char*)", "Game.Ads.Banner.Show"},
        {"virtual std::vector<std::pair<int, int> > Ns::Type::Method(std::function<void(int)>) const",
         "Ns.Type.Method"},
        {"void Ns::Queue<T>::Push(T) [with T = int]", "Ns.Queue.Push"},
        {"Ns::Type::Method()::<lambda()>", "Ns.Type.Method"},
        {"void {anonymous}::Helper::Run()", "Helper.Run"},
        {"void Ns::(anonymous namespace)::Helper::Run()", "Ns.Helper.Run"},
        {"Ns::Type::Type()", "Ns.Type.Type"},
        {"static const char *Ns::Type::Name()", "Ns.Type.Name"},  // clang's spelling
        {"std::string &Ns::Type::Ref(int *)", "Ns.Type.Ref"},
        {"bool Ns::Type::operator&&(const Ns::Type &) const", "Ns.Type.operator&&"},
        {"int main()", "main"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CategoryGenerator::SourceName(c.function), c.expected) << c.function;
}

TEST(CategoryGeneratorTest, CategoriesArePrefixesOfTheSourceName) {
    // Broadest first, full name last; the use of back() on ForFunction's list below relies on that
    // order.
    EXPECT_EQ(CategoryGenerator::FromSourceName("Ns.Sub.Type.Method"),
              (CategoryList{"Ns", "Ns.Sub", "Ns.Sub.Type", "Ns.Sub.Type.Method"}));
    EXPECT_EQ(CategoryGenerator::FromSourceName("Type.Method"), (CategoryList{"Type"}));  // no namespace
    EXPECT_EQ(CategoryGenerator::FromSourceName("main"), (CategoryList{"main"}));
    EXPECT_TRUE(CategoryGenerator::FromSourceName("").empty());
}

TEST(CategoryGeneratorTest, RealCallSitesAreCachedPerFunction) {
    const char* fn = Game::Ads::Banner::Show();
    const CategoryList* first = CategoryGenerator::ForFunction(fn);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, (CategoryList{"Game", "Game.Ads", "Game.Ads.Banner", "Game.Ads.Banner.Show"}));
    // The same pointer, not just an equal list, shows that the second call used the cache.
    EXPECT_EQ(CategoryGenerator::ForFunction(fn), first);
    EXPECT_EQ(CategoryGenerator::ForFunction(Game::Ads::Queue<int>().Push(1))->back(), "Game.Ads.Queue.Push");
    EXPECT_EQ(CategoryGenerator::ForFunction(nullptr), nullptr);
}

}  // namespace
}  // namespace velmora::logging
