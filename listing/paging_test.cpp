#include "listing/paging.hpp"

#include <gtest/gtest.h>

#include "listing/listing_destination.hpp"
#include "options/option_gathering.hpp"

namespace {

TEST(SetPaging, NeverOnWhereThereIsNoScreenToPage) {
  // The test's standard output is no terminal, so paging is always off;
  // what is checked is that it never turns on where it must be off.
  for (const char* options : {"/", "/c", "/f", "/p"}) {
    OptionLetters = options;
    for (bool to_file : {false, true}) {
      ToFile = to_file;
      SetPaging();
      EXPECT_FALSE(PagingOn) << options << (to_file ? " to a file" : "");
    }
  }
  ToFile = false;
  OptionLetters.Clear();
}

}  // namespace
