/*
 * Supplies the Linux login-start entry from the shared XDG one, over the user's config directory.
 */
#include "platform/login_entry.hpp"

#include "state/login_start_xdg.hpp"

namespace olvary::platform {

state::LoginEntry login_entry() { return state::xdg_login_entry(state::user_config_dir); }

}  // namespace olvary::platform
