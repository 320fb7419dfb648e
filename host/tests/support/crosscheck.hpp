// The list-summary-versus-detail check shared by the recorded and the live
// Dovecot tests.
#pragma once

#include <string>

namespace qv::mime {
void expect_list_agrees_with_detail(const std::string& name, const std::string& raw, const std::string& header,
                                    const std::string& structure);
}
