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

// Any thread. `arguments` are the later launch's, program path first.
void take_second_launch(shell::App& app, const std::vector<std::string>& arguments);

}  // namespace pivlo::services
