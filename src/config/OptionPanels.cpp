#include "OptionPanels.h"

#include "ActionViewController.h"

void registerOptionPanels()
{
    // Each panel adds its line here: ActionViewController::registerPanel<ItsClass>(itsDescription()).
}
