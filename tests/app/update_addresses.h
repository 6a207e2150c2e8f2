// Window tests start with no update address from the environment, so that no check they start
// reaches out of the test, whatever the machine running them has set.
#pragma once

#include <QtGlobal>

namespace vyrnak::test {

inline void clear_update_addresses() {
  for (const char* name :
       {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL", "VYRNAK_MAKER_HOST"})
    qunsetenv(name);
}

}  // namespace vyrnak::test
