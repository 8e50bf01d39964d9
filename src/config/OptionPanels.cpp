/*
 * Joins each panel class to its own description in a single pass. The class goes in as a template
 * argument and the description comes from a static method, so no panel object is created to obtain
 * it.
 */
#include "OptionPanels.h"

#include "APIKeyViewController.h"
#include "ActionViewController.h"
#include "AmazonS3LoginViewController.h"
#include "ChooseApplicationViewController.h"
#include "ChooseFolderViewController.h"
#include "DropboxLoginViewController.h"
#include "ExtendedLoginViewController.h"
#include "FlickrAuthViewController.h"
#include "GoogleAuthViewController.h"
#include "ImgurViewController.h"
#include "ImageShackViewController.h"
#include "InstallApplicationViewController.h"
#include "LoginViewController.h"
#include "TwitPicAuthViewController.h"
#include "UsernameAPIKeyViewController.h"

// A new panel needs its include above and a line here. A class derived from another panel must
// declare a description of its own: the call would otherwise compile against the inherited one and
// register the class with the base panel's interface file and checks.
void registerOptionPanels()
{
    // The description is a temporary, yet its functions remain usable in a copy, because they hold
    // the secret's key and the field checks by value.
    ActionViewController::registerPanel<LoginViewController>(LoginViewController::description());
    ActionViewController::registerPanel<UsernameAPIKeyViewController>(UsernameAPIKeyViewController::description());
    ActionViewController::registerPanel<ImageShackViewController>(ImageShackViewController::description());
    ActionViewController::registerPanel<ExtendedLoginViewController>(ExtendedLoginViewController::description());
    ActionViewController::registerPanel<ChooseFolderViewController>(ChooseFolderViewController::description());
    ActionViewController::registerPanel<ChooseApplicationViewController>(
        ChooseApplicationViewController::description());
    // This description names an interface file and sets nothing else, so it brings no field checks
    // or keychain entry of its own.
    ActionViewController::registerPanel<InstallApplicationViewController>(
        InstallApplicationViewController::description());
    ActionViewController::registerPanel<APIKeyViewController>(APIKeyViewController::description());
    ActionViewController::registerPanel<DropboxLoginViewController>(DropboxLoginViewController::description());
    ActionViewController::registerPanel<FlickrAuthViewController>(FlickrAuthViewController::description());
    ActionViewController::registerPanel<TwitPicAuthViewController>(TwitPicAuthViewController::description());
    ActionViewController::registerPanel<AmazonS3LoginViewController>(AmazonS3LoginViewController::description());
    ActionViewController::registerPanel<GoogleAuthViewController>(GoogleAuthViewController::description());
    ActionViewController::registerPanel<ImgurViewController>(ImgurViewController::description());
}
