// Mailbox names in modified UTF-7, both ways, as tables.
#include "net/imap/mailbox_name.hpp"

#include <gtest/gtest.h>

namespace qv::net::imap {
namespace {

TEST(MailboxNames, ModifiedUtf7BothWays) {
  struct Case {
    const char* listed;
    const char* decoded;
  };
  // "&-" stands for a lone "&". Listed names that do not decode, such as "&AB!-x" and "&2D0-",
  // come back unchanged.
  for (const Case& c : {Case{"Entw&APw-rfe", "Entwürfe"}, Case{"&ZeVnLIqe-", "日本語"}, Case{"AT&-T", "AT&T"},
                        Case{"Ordner &-&APw-", "Ordner &ü"}, Case{"&AB!-x", "&AB!-x"}, Case{"AT&T", "AT&T-"},
                        Case{"&2D3eAA-", "\xF0\x9F\x98\x80"}, Case{"&2D0-", "&2D0-"}, Case{"plain", "plain"}})
    EXPECT_EQ(decode_mailbox_name(c.listed), c.decoded) << c.listed;
  // Encoding writes "&" as "&-" and puts the tab into an encoded run, as it does the accented
  // letters.
  for (const Case& c :
       {Case{"Entw&APw-rfe", "Entwürfe"}, Case{"AT&-T", "AT&T"}, Case{"&ZeVnLIqe-", "日本語"},
        Case{"D&AOk-j&AOA- vu", "Déjà vu"}, Case{"a&AAk-b", "a\tb"}, Case{"&2D3eAA-", "\xF0\x9F\x98\x80"}})
    EXPECT_EQ(encode_mailbox_name(c.decoded), c.listed) << c.decoded;
}

}  // namespace
}  // namespace qv::net::imap
