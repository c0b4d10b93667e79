#pragma once
// aircasterctl publisher: what a distributor needs to make signed component installers.
//   publisher keygen FILE    writes a new secret key to FILE (0600, never over an existing file)
//                            and prints the public key's base64 for PublisherKey= of trust.conf
//   publisher pack NAME PROGRAM --key KEY --publisher TEXT -o NAME.exe
//        [--setup SETUP]     writes the signed installer of component NAME: the setup program
//                            (aircaster-component-setup, found beside aircasterctl), PROGRAM and
//                            the signature made with the secret key in KEY; --setup SETUP puts
//                            another setup program in front
// Exit status 0 done, 2 failed (the reason on standard error).
namespace aircaster::ctl {

// argv[0] is the command name ("publisher").
int runPublisherCommand(int argc, char** argv);

}  // namespace aircaster::ctl
