#pragma once
// Hands the installer's and the uninstaller's routines to the entry point.
namespace aircaster {

void installInstallRoles();

}  // namespace aircaster
