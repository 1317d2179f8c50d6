#include "listing/paging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "listing/listing_destination.hpp"
#include "listing/listing_row.hpp"
#include "options/option_gathering.hpp"
#include "platform/console.hpp"
#include "tests/support/memory_file.hpp"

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

// The banners as a screen channel of `kind` receives them, with the kept
// rendering on or off: the banner texts, plain and joined rules, at the
// standard width and wider, each shown twice so that the second comes from
// what was kept.
std::string BannerBytes(OutputChannel::Kind kind, bool kept) {
  MemoryFile screen;
  Screen().Attach(screen.Duplicate(), kind, "banners");
  UseKeptBanners = kept;
  ToFile = ToPrinter = false;
  for (std::int64_t width : {80, 132, 400}) {
    SetListingWidth(width);
    for (bool plain : {false, true, false}) {
      for (std::string_view text : {kReloadBannerText, kPauseBannerText, kReloadBannerText}) {
        ShowBanner(text, plain);
        ShowBanner(text, plain);
      }
    }
  }
  ToFile = true;
  ShowBanner(kReloadBannerText, false);
  ToFile = false;
  SetListingWidth(kStandardWidth);
  UseKeptBanners = true;
  Screen().Close();
  return screen.Contents();
}

TEST(ShowBanner, KeptBannersAreTheBytesOfThePlainSteps) {
  for (auto kind : {OutputChannel::Kind::kScreen, OutputChannel::Kind::kFile,
                    OutputChannel::Kind::kUnicodeFile}) {
    std::string plain = BannerBytes(kind, false);
    std::string kept = BannerBytes(kind, true);
    auto differ = std::mismatch(plain.begin(), plain.end(), kept.begin(), kept.end());
    EXPECT_EQ(kept.size(), plain.size()) << static_cast<int>(kind);
    EXPECT_TRUE(differ.first == plain.end())
        << "kind " << static_cast<int>(kind) << ", from byte " << differ.first - plain.begin()
        << ": plain " << plain.substr(differ.first - plain.begin(), 160) << ", kept "
        << kept.substr(differ.second - kept.begin(), 160);
    EXPECT_NE(plain.find("... one moment, please ..."), std::string::npos);
  }
}

}  // namespace
