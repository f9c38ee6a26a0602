/*
 * One AppState lives in App(); ResetApp() overwrites it with a default-built one.
 */
#include "app_state.hpp"

namespace nb {

AppState& App() {
    static AppState state;
    return state;
}

void ResetApp() { App() = AppState{}; }

}  // namespace nb
