/*
 * Loads a real library, calls a function from it, and checks that a moved-from or failed holder
 * answers lookups with null.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(SharedLibrary, LoadsFindsEntriesAndSaysWhyNot) {
    // The C library's mathematics, which every system has under this name.
    SharedLibrary math("libm.so.6");
    ASSERT_TRUE(math.loaded()) << math.loadError();
    EXPECT_TRUE(math.loadError().empty());
    auto cosine = math.entry<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(math.entry<void (*)()>("no_such_entry_anywhere"), nullptr);

    // The move takes the handle and leaves null behind, so only one of the two objects closes the
    // library.
    SharedLibrary moved = std::move(math);
    EXPECT_FALSE(math.loaded());
    EXPECT_EQ(math.entry<double (*)(double)>("cos"), nullptr);
    EXPECT_TRUE(moved.loaded());

    // The loader's wording varies, so only the file name is looked for in the message.
    SharedLibrary missing("/nonexistent/libnothing.so");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.loadError().find("libnothing.so"), std::string::npos) << missing.loadError();
    EXPECT_EQ(missing.entry<void (*)()>("cos"), nullptr);
}

}  // namespace
}  // namespace aircaster
