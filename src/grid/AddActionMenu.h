#pragma once

#include <memory>

class CALayerButton;

// The add-action menu of one grid build as the grid's own parts see it; the configuration code
// makes it at every rebuild (GridControllerHooks::addActionMenuButton) and hands it to the grid
// controller.
class AddActionMenu {
public:
    virtual ~AddActionMenu() = default;
    // The drop-down button on the grid; the events view un-highlights it when the menu closes.
    virtual std::shared_ptr<CALayerButton> dropdownButton() const = 0;
    // Pops the menu up under the button.
    virtual void popupMenu() = 0;
};
