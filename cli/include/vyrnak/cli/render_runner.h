// The renderer linked into this program: run() then draws --render itself (vyrnak-render, the
// tests, and vyrnak-cli where it cannot hand over to vyrnak-render).
#pragma once

namespace vyrnak::cli {

void use_renderer_in_process();

}  // namespace vyrnak::cli
