// reseal: a sealed key, sealed again under a new password.
#include "internal.h"

namespace keytool {
namespace {

const Option kOptions[] = {
    {"--in", Kind::kRequired, "SEALED", "the sealed key"},
    {"--out", Kind::kRequired, "SEALED2",
     "the key sealed under the new password; may be SEALED itself with "
     "--force"},
    {"--new-password-file", Kind::kValue, "FILE",
     "the new password: the first line of FILE"},
    {"--new-password-env", Kind::kValue, "NAME",
     "the new password: the environment variable NAME"},
    kForceOption,
};

int Run(const Args &args) {
  std::string in = args.Get("--in");
  std::string out = args.Get("--out");
  bool force = args.Has("--force");
  // Plain string comparison: only an --out of exactly "-" is refused.
  if (out == "-") args.Usage("sealed keys are not written to standard output");
  // The prefix picks the option family: "" reads --password-file, "new-" reads
  // --new-password-file.
  PasswordSource old_src = args.Source("");
  PasswordSource new_src = args.Source("new-");
  // Checked before any prompt, so nobody types passwords for an output that is then refused.
  CheckOutput(out, force);
  auto old_pw = ObtainPassword(old_src, "Old password: ");
  // Unsealing comes before the new password is obtained, so a wrong old password ends the command
  // first.
  Unsealed u = Unseal(in, *old_pw);
  auto new_pw =
      ObtainPassword(new_src, "New password: ", "Repeat the new password: ");
  WarnAboutSealingPassword(*new_pw);
  // Seal finishes, its own decrypt check included, before WriteOutput starts, so a failed sealing
  // leaves SEALED intact when --out names it.
  WriteOutput(out, Seal(*u.der, *new_pw), true, force);
  return kOk;
}

}  // namespace

extern const Command kReseal = {
    "reseal",
    "seal a sealed key again under a new password",
    "Unseals SEALED under the old password (it must decode as an RSA private\n"
    "key whose DER is exactly the unsealed bytes) and seals it again under\n"
    "the new password into SEALED2. Without a new password source the\n"
    "prompt is \"New password:\".",
    OptionsOf(kOptions),
    Run,
};

}  // namespace keytool
