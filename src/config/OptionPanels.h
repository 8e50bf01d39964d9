#pragma once

// Registers every option panel of the program: its description (what the program asks of it with
// or without a window) and the factory of its widget. Called once at start-up.
void registerOptionPanels();
