// How this desktop hands the running application a later launch: its deep
// links become one delivery, and a launch without links asks the running
// instance to come forward, as clicking the Dock icon would.
#pragma once

#include <string>
#include <vector>

namespace pivlo::shell {
class App;
}

namespace pivlo::services {

// Any thread. `arguments` are the later launch's, program path first; `activation_token` is its
// desktop's consent to bring the window forward (empty: none).
void take_second_launch(shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& activation_token = {});

}  // namespace pivlo::services
