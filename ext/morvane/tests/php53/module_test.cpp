// The morvane module in the stand-in PHP 5.3 engine: its record and function
// table, hooks, information table, the self-test, argument errors, the
// library's argument failures, Base64, Triple-DES and seeded key bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine53_test.h"
#include "morvane_api.h"
#include "testing/ownership.h"

namespace php53test {
namespace {

using namespace std::string_literals;
using ::testing::StartsWith;

// ---- Module record, table, hooks, information ------------------------------

TEST_F(Morvane53, RecordIsThatOfAPhp53NtsModule) {
  // The expected values are literals, not the header's own macros, so a build against other PHP
  // headers fails here instead of agreeing with itself.
  const zend_module_entry &m = engine_->module();
  EXPECT_EQ(m.size, 168u);
  EXPECT_EQ(m.zend_api, 20090626u);
  EXPECT_EQ(m.zend_debug, 0);
  EXPECT_EQ(m.zts, 0);
  EXPECT_STREQ(m.build_id, "API20090626,NTS");
  EXPECT_STREQ(m.name, "morvane");
  EXPECT_STREQ(m.version, "0.1");
  EXPECT_EQ(m.ini_entry, nullptr);
  EXPECT_EQ(m.deps, nullptr);
  // The module has no globals, so the size, the pointer and both callbacks stay empty together.
  // The engine refuses a record where either the size or the pointer is set, as the globals rows
  // of RecordRefusal show.
  EXPECT_EQ(m.globals_size, 0u);
  EXPECT_EQ(m.globals_ptr, nullptr);
  EXPECT_EQ(m.globals_ctor, nullptr);
  EXPECT_EQ(m.globals_dtor, nullptr);
  EXPECT_EQ(m.post_deactivate_func, nullptr);
  EXPECT_NE(m.module_startup_func, nullptr);
  EXPECT_NE(m.module_shutdown_func, nullptr);
  EXPECT_NE(m.request_startup_func, nullptr);
  EXPECT_NE(m.request_shutdown_func, nullptr);
  EXPECT_NE(m.info_func, nullptr);
  // An empty reason means the record is accepted. This is the baseline for RecordRefusal, whose
  // rows each change one field of this same record.
  EXPECT_EQ(php53::Engine::RefusalReason(m), "");
}

TEST_F(Morvane53, FunctionTableHoldsTheListedFunctionsInOrder) {
  const auto &table = engine_->functions();
  // This is an ASSERT because the loop indexes both tables with the same i: with unequal sizes it
  // could read past the end of Functions().
  ASSERT_EQ(table.size(), Functions().size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(Functions()[i].name);
    EXPECT_EQ(table[i].name, Functions()[i].name);
    EXPECT_NE(table[i].handler, nullptr);
    EXPECT_EQ(table[i].arg_info, nullptr);
    // What the engine's declaration macro stores without argument
    // information; the engine ignores it.
    EXPECT_EQ(table[i].num_args, static_cast<zend_uint>(-1));
    EXPECT_EQ(table[i].flags, 0u);
  }
}

TEST_F(Morvane53, HooksSucceed) {
  // Two calls are needed to tell what happens once per process from what happens once per request.
  Call("base64enc", {S("x")});
  Call("base64enc", {S("y")});
  // One startup, then an activate and deactivate pair for each of the two calls. The 0 beside each
  // name is the engine's SUCCESS.
  std::vector<std::pair<std::string, int>> expected = {{"startup", 0},
                                                       {"activate", 0},
                                                       {"deactivate", 0},
                                                       {"activate", 0},
                                                       {"deactivate", 0}};
  EXPECT_EQ(engine_->hook_results(), expected);
}

TEST_F(Morvane53, InformationTableIsOneHeaderRow) {
  using K = php53::InfoCall::Kind;
  // The 2 is the column count passed with the header and must match the number of cells after it.
  // The start and end calls carry no cells.
  std::vector<php53::InfoCall> expected = {
      {K::kStart, 0, {}},
      {K::kHeader, 2, {"morvane support", "enabled"}},
      {K::kEnd, 0, {}}};
  EXPECT_EQ(engine_->Info(), expected);
  EXPECT_TRUE(engine_->last().faults.empty());
  EXPECT_TRUE(engine_->last().warnings.empty());
}

// The engine refuses records that are not those of a PHP 5.3 NTS build of
// morvane 0.1 without globals.
struct Refusal {
  // Also used as the test's name suffix, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char *label;
  // Applied to a copy of the loaded module's record; it should alter one field only, so that the
  // reason can come from one check.
  std::function<void(zend_module_entry *)> change;
  // Only the start of the reason is compared, enough to tell which field was refused; the rest of
  // the text may change freely.
  const char *reason_prefix;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's own namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Refusal &c, std::ostream *os) { *os << c.label; }

class RecordRefusal : public Morvane53,
                      public ::testing::WithParamInterface<Refusal> {};

TEST_P(RecordRefusal, IsRefused) {
  // Copied by value, so the change never reaches the record that the engine itself holds.
  zend_module_entry m = engine_->module();
  GetParam().change(&m);
  EXPECT_THAT(php53::Engine::RefusalReason(m),
              StartsWith(GetParam().reason_prefix));
}

// Writable arrays with static lifetime: the record keeps only the pointer, which must stay valid
// after the row's lambda has returned.
char kTsBuildId[] = "API20090626,TS";
char kDebugBuildId[] = "API20090626,NTS,debug";
// Only its address matters. The row that uses it leaves globals_size at 0, so the pointer alone
// has to cause the refusal.
int kGlobals;

// The two rows with a foreign build id leave zts and zend_debug at 0, so the refusal must come
// from comparing the string and not from the flags. The row without a build id checks that a null
// pointer gives a reason too.
INSTANTIATE_TEST_SUITE_P(
    Engine53, RecordRefusal,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"size", [](zend_module_entry *m) { m->size = 160; }, "size"},
        {"api", [](zend_module_entry *m) { m->zend_api = 20060613; },
         "zend_api"},
        {"debug", [](zend_module_entry *m) { m->zend_debug = 1; },
         "zend_debug"},
        {"zts", [](zend_module_entry *m) { m->zts = 1; }, "zts"},
        {"ts_build_id", [](zend_module_entry *m) { m->build_id = kTsBuildId; },
         "build_id"},
        {"debug_build_id",
         [](zend_module_entry *m) { m->build_id = kDebugBuildId; }, "build_id"},
        {"no_build_id", [](zend_module_entry *m) { m->build_id = nullptr; },
         "build_id"},
        {"name", [](zend_module_entry *m) { m->name = "morvan"; }, "name"},
        {"version", [](zend_module_entry *m) { m->version = "0.2"; },
         "version"},
        {"globals_size", [](zend_module_entry *m) { m->globals_size = 8; },
         "globals"},
        {"globals_ptr",
         [](zend_module_entry *m) { m->globals_ptr = &kGlobals; }, "globals"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Self-test -------------------------------------------------------------

std::string Congratulations(const std::string &module_text) {
  // The extension name in the path is fixed; only the module text varies with the argument.
  return "Congratulations! You have successfully modified "
         "ext/morvane/config.m4. Module " +
         module_text + " is now compiled into PHP.";
}

// One argument for the self-test function and the text it should become inside the message.
struct ConfirmCase {
  const char *label;
  Value arg;
  std::string placeholder;  // what the second placeholder shows
};
void PrintTo(const ConfirmCase &c, std::ostream *os) { *os << c.label; }

class Confirm : public Morvane53,
                public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(Confirm, FormatsTheArgument) {
  Value r = Call("confirm_morvane_compiled", {GetParam().arg});
  // The whole message is compared, so text lost or added after the placeholder fails as well.
  EXPECT_EQ(r, S(Congratulations(GetParam().placeholder)));
  EXPECT_TRUE(engine_->warnings().empty());
  // The formatted buffer itself is the returned string.
  EXPECT_EQ(engine_->last().spprintf_calls, 1);
  // The one block is the returned message. A handler that copied the formatted buffer, or forgot
  // to free it, would leave a different count.
  EXPECT_EQ(engine_->last().owned_blocks, 1u);
}

// The argument is shown as a C string of at most 78 characters: 100 letters come out as 78, and
// "mor\0vane" as "mor" (the s suffix keeps the zero byte and what follows it in the test's
// string). The float rows follow PHP's 14-digit precision, so 0.1 + 0.2, stored as slightly more
// than 0.3, prints as "0.3".
INSTANTIATE_TEST_SUITE_P(
    Engine53, Confirm,
    ::testing::ValuesIn(std::vector<ConfirmCase>{
        {"module_name", S("morvane"), "morvane"},
        {"cut_at_78", S(std::string(100, 'q')), std::string(78, 'q')},
        {"cut_at_zero_byte", S("mor\0vane"s), "mor"},
        {"empty", S(""), ""},
        // The parser's string forms of other scalars.
        {"integer", L(-42), "-42"},
        {"float", Value::Double(1.5), "1.5"},
        {"float_precision_14", Value::Double(0.1 + 0.2), "0.3"},
        {"float_exponent", Value::Double(1e25), "1.0E+25"},
        {"true", Value::Bool(true), "1"},
        {"null", Value::Null(), ""},
    }),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Argument errors -------------------------------------------------------

// Every function, called with no argument, with one too many, or with a
// value its parser refuses at one place: the parser's warning, and the
// empty array (NULL for the two without an array).
struct ArgCase {
  // A std::string rather than a literal, because ArgCases() builds it from the function's name and
  // a suffix.
  std::string label;
  Function fn;
  std::vector<Value> args;
  std::string warning;
};
void PrintTo(const ArgCase &c, std::ostream *os) { *os << c.label; }

// Derives the cases from Functions(), so a function added to that table is covered here without
// further edits, provided its types string has one letter per parameter.
std::vector<ArgCase> ArgCases() {
  std::vector<ArgCase> cases;
  for (const Function &fn : Functions()) {
    const std::string name = fn.name;
    const std::string types = fn.types;
    const int n = static_cast<int>(types.size());
    std::vector<Value> good;
    // A value the parser accepts at each place: 1 for an 'l', a short string for anything else.
    // Each case then spoils this list in exactly one way.
    for (char c : types) good.push_back(c == 'l' ? L(1) : S("x"));
    // Builds the parser's wording, singular for one parameter: "base64enc() expects exactly 1
    // parameter, 0 given", but "desEncrypt() expects exactly 2 parameters, 3 given".
    auto count = [&](int given) {
      return name + "() expects exactly " + std::to_string(n) +
             (n == 1 ? " parameter, " : " parameters, ") +
             std::to_string(given) + " given";
    };
    cases.push_back({name + "_none", fn, {}, count(0)});
    std::vector<Value> extra = good;
    extra.push_back(S("x"));
    cases.push_back({name + "_extra", fn, extra, count(n + 1)});
    // With a single parameter, one fewer would be the same call as the "_none" case.
    if (n > 1) {
      std::vector<Value> fewer(good.begin(), good.end() - 1);
      cases.push_back({name + "_fewer", fn, fewer, count(n - 1)});
    }
    // Spoils one parameter at a time, so the number in the warning shows which one was refused.
    // Warnings count from 1, hence k + 1.
    for (int k = 0; k < n; ++k) {
      std::vector<Value> args = good;
      // An 'l' gets "many", since a numeric string would be accepted. A string parameter gets an
      // array, since numbers, booleans and null are converted to strings. For genDESKey this gives
      // "parameter 1 to be long, string given" and "parameter 2 to be string, array given".
      bool is_long = types[static_cast<size_t>(k)] == 'l';
      args[static_cast<size_t>(k)] = is_long ? S("many") : Value::Array();
      cases.push_back({name + "_arg" + std::to_string(k + 1), fn, args,
                       name + "() expects parameter " + std::to_string(k + 1) +
                           (is_long ? " to be long, string given"
                                    : " to be string, array given")});
    }
  }
  return cases;
}

class ArgumentError : public Morvane53,
                      public ::testing::WithParamInterface<ArgCase> {};

// Checks the warning and then the return value, which depends on the function: an empty array,
// NULL, or the library's argument error code.
TEST_P(ArgumentError, WarnsAndReturnsTheEmptyValue) {
  const ArgCase &c = GetParam();
  Value r = Call(c.fn.name, c.args);
  ExpectWarning(c.fn.name, c.warning);
  switch (c.fn.on_arg_error) {
    case ArgErrorValue::kEmptyArray:
      EXPECT_EQ(r, Value::Array());
      break;
    case ArgErrorValue::kNull:
      EXPECT_EQ(r, Value::Null());
      break;
    case ArgErrorValue::kMinusOne:
      EXPECT_EQ(r, L(MRV_ERR_ARGS));
      break;
  }
  // The handler must parse its arguments in one go; a second attempt after a failure could warn
  // twice.
  EXPECT_EQ(engine_->last().parse_calls, 1);
}

// A function's name plus its suffix is unique, so the labels serve directly as test names, such as
// genDESKey_arg1.
INSTANTIATE_TEST_SUITE_P(Engine53, ArgumentError,
                         ::testing::ValuesIn(ArgCases()),
                         [](const auto &info) { return info.param.label; });

// ---- The library's own argument check --------------------------------------

// Empty strings, a size or count of 0 and over-long passwords reach the
// library, which refuses them with -1; the module turns that into its
// warning and the integer.
struct RefusedCase {
  // A call whose arguments pass the parser but not the library, with the warning the module then
  // raises.
  const char *label;
  const char *fn;
  std::vector<Value> args;
  const char *warning;
};
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.label; }

class LibraryRefusal : public Morvane53,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LibraryRefusal, WarnsAndReturnsMinusOne) {
  const RefusedCase &c = GetParam();
  Value r = Call(c.fn, c.args);
  ExpectWarning(c.fn, c.warning);
  // The literal -1 is what a PHP script sees. verifySign is the odd one out in the check that
  // follows: it makes no array at entry, so its list of array sizes must be empty.
  EXPECT_EQ(r, L(-1));
  // The array made at entry is released before the integer replaces it.
  EXPECT_EQ(engine_->last().array_init_sizes.size(),
            std::string(c.fn) == "verifySign" ? 0u : 1u);
}

// 24 bytes is the full length of a Triple-DES key, so in the rows with empty data the key cannot
// be the reason for the refusal.
const std::string kDesKey(24, 'k');
const std::string kLongPassword(128, 'p');

// In each row one argument is out of range and the others are not empty, so the refusal can be
// traced to that argument. The count of 2000000000 still fits a 32-bit int (at most 2147483647),
// so that row tests the limit on the area's size and not an integer overflow.
INSTANTIATE_TEST_SUITE_P(
    Engine53, LibraryRefusal,
    ::testing::ValuesIn(std::vector<RefusedCase>{
        {"genRSAKeyPwd_zero_bits",
         "genRSAKeyPwd",
         {L(0), S("x"), S("pw")},
         "generate RSA key error!"},
        {"sign_empty_data",
         "sign",
         {S(""), S("key"), S("pw")},
         "RSA sign error!"},
        {"sign_empty_key", "sign", {S("d"), S(""), S("pw")}, "RSA sign error!"},
        {"verifySign_empty_data",
         "verifySign",
         {S(""), S("cert"), S("sig")},
         "RSA verify error!"},
        {"verifySign_empty_cert",
         "verifySign",
         {S("d"), S(""), S("sig")},
         "RSA verify error!"},
        {"base64enc_empty", "base64enc", {S("")}, "base64 encode error!"},
        {"base64dec_empty", "base64dec", {S("")}, "base64 decode error!"},
        {"getCertID_empty", "getCertID", {S("")}, "getCertID error!"},
        {"getPublicKey_empty", "getPublicKey", {S("")}, "getPublicKey error!"},
        {"privateEncryptPwd_empty_data",
         "privateEncryptPwd",
         {S(""), S("key"), S("pw")},
         "RSA private key encrypt error!"},
        {"privateEncryptPwd_password_128",
         "privateEncryptPwd",
         {S("d"), S("key"), S(kLongPassword)},
         "RSA private key encrypt error!"},
        {"privateDecryptPwd_empty_data",
         "privateDecryptPwd",
         {S(""), S("key"), S("pw")},
         "RSA private key decrypt error!"},
        {"privateDecryptPwd_password_128",
         "privateDecryptPwd",
         {S("d"), S("key"), S(kLongPassword)},
         "RSA private key decrypt error!"},
        {"publicEncryptCert_empty_data",
         "publicEncryptCert",
         {S(""), S("cert")},
         "RSA public key encrypt error!"},
        {"publicEncryptCert_empty_cert",
         "publicEncryptCert",
         {S("d"), S("")},
         "RSA public key encrypt error!"},
        {"publicDecryptCert_empty_data",
         "publicDecryptCert",
         {S(""), S("cert")},
         "RSA public key Decrypt error!"},
        {"publicDecryptCert_empty_cert",
         "publicDecryptCert",
         {S("d"), S("")},
         "RSA public key Decrypt error!"},
        {"desEncrypt_empty_data",
         "desEncrypt",
         {S(""), S(kDesKey)},
         "DES encrypt error!"},
        {"desEncrypt_empty_key",
         "desEncrypt",
         {S("d"), S("")},
         "DES encrypt error!"},
        {"desDecrypt_empty_data",
         "desDecrypt",
         {S(""), S(kDesKey)},
         "DES decrypt error!"},
        {"desDecrypt_empty_key",
         "desDecrypt",
         {S("d"), S("")},
         "DES decrypt error!"},
        {"genDESKey_zero_count",
         "genDESKey",
         {L(0), S("1")},
         "generate DES key error!"},
        {"genDESKey_negative_count",
         "genDESKey",
         {L(-8), S("1")},
         "generate DES key error!"},
        // Regression: an area beyond what the engine should be asked for is
        // refused before the library call, not left to the engine's fatal
        // out-of-memory error.
        {"regression_genDESKey_count_beyond_largest_area",
         "genDESKey",
         {L(2000000000), S("42")},
         "generate DES key error!"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Base64 ----------------------------------------------------------------

std::string PeerBase64(const std::string &data) {
  // Four characters for each group of three bytes, a partial group counted as whole, plus one for
  // the zero byte that EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                          reinterpret_cast<const unsigned char *>(data.data()),
                          static_cast<int>(data.size()));
  // The returned length leaves out the final zero byte, so this trims it: 8 characters for five
  // bytes.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Gives the same bytes for the same seed on every run, and does not touch libc's generator, whose
// state the genDESKey tests depend on. The result may contain zero bytes.
std::string RandomText(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic, so the overflow wraps and is well defined.
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of a generator of this kind repeat after very
    // few steps.
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

TEST_F(Morvane53, Base64encOfThreeBytes) {
  Value r = Call("base64enc", {S("abc")});
  // Three bytes make one full group, so there is no "=" padding, and len counts the text without a
  // closing zero byte.
  EXPECT_EQ(r, Value::Array({{"encode", S("YWJj")}, {"len", L(4)}}));
  // The array and the copy of the text are all the call leaves behind.
  EXPECT_EQ(engine_->last().owned_blocks, 2u);
  // The braces make a vector of one element, 0: exactly one array was initialised, with a size
  // hint of 0.
  EXPECT_EQ(engine_->last().array_init_sizes, std::vector<unsigned>{0});
}

TEST_F(Morvane53, Base64RoundTripsZeroBytesAndFillsTheArea) {
  // 3072 bytes are the most whose text fits the 4096-byte area; one block
  // more and the module sizes the area to the output.
  for (size_t n : {size_t{5}, size_t{3072}, size_t{3075}}) {
    SCOPED_TRACE(n);
    // The size doubles as the seed, so each round has its own data but repeats exactly from run to
    // run.
    std::string data = RandomText(n, static_cast<unsigned>(n));
    // Zero bytes at both ends show that lengths are carried through: code that treated the data as
    // a C string would see nothing at all.
    data[0] = '\0';
    data[n - 1] = '\0';
    std::string text = Data(Call("base64enc", {S(data)}), "encode");
    EXPECT_EQ(text, PeerBase64(data));
    // 5 bytes give 8 characters, 3072 give 4096 and 3075 give 4100.
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    EXPECT_EQ(Data(Call("base64dec", {S(text)}), "decode"), data);
  }
}

TEST_F(Morvane53, Base64decOfInvalidTextReturnsItsCode) {
  // Three characters are not a whole Base64 group of four, so decoding fails after the argument
  // check has passed. The warning is the one for empty input, but the integer is the decoder's own
  // code and not -1.
  Value r = Call("base64dec", {S("YWJ")});
  ExpectWarning("base64dec", "base64 decode error!");
  EXPECT_EQ(r, L(-21));
}

// ---- Triple-DES ------------------------------------------------------------

std::string PeerDesEncrypt(const std::string &data, const std::string &key) {
  unsigned char iv[8];
  // CBC needs the same starting block on both sides. It comes from the library's own constant, so
  // a change there carries over to this peer.
  std::fill(iv, iv + 8, static_cast<unsigned char>(MRV_DES_IV_FILL));
  // The owner frees the context on the early return as well as at the end.
  mrv::UniquePtr<EVP_CIPHER_CTX> owner(EVP_CIPHER_CTX_new());
  EVP_CIPHER_CTX *ctx = owner.get();
  // Padding adds between 1 and 8 bytes, so 8 extra always suffice.
  std::string out(data.size() + 8, '\0');
  int n = 0, m = 0;
  auto *o = reinterpret_cast<unsigned char *>(&out[0]);
  // The order is fixed and && stops at the first failure. The final step writes behind the n bytes
  // already produced: for 1055 bytes, the update gives 1048 and the final step 8.
  bool ok =
      EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr,
                         reinterpret_cast<const unsigned char *>(key.data()),
                         iv) == 1 &&
      EVP_EncryptUpdate(ctx, o, &n,
                        reinterpret_cast<const unsigned char *>(data.data()),
                        static_cast<int>(data.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, o + n, &m) == 1;
  // An empty string cannot pass for a result, since even one byte of data encrypts to 8, so a
  // failure here shows as a mismatch in the test.
  if (!ok) return std::string();
  out.resize(static_cast<size_t>(n + m));
  return out;
}

TEST_F(Morvane53, DesEncryptMatchesOpensslAndDesDecryptInvertsIt) {
  const std::string key = RandomText(24, 7);
  // A single byte, exactly one block, and one byte short of a block boundary.
  for (size_t n : {size_t{1}, size_t{8}, size_t{1055}}) {
    SCOPED_TRACE(n);
    std::string data(n, 'a');
    // Letters only: desDecrypt ends its result at the first zero byte, so data containing one
    // would not come back whole.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string enc = Data(Call("desEncrypt", {S(data), S(key)}), "encryption");
    // Data that already fills its blocks gains a whole block of padding: 1 byte becomes 8, 8
    // become 16 and 1055 become 1056.
    EXPECT_EQ(enc.size(), 8 * (n / 8 + 1));
    EXPECT_EQ(enc, PeerDesEncrypt(data, key));
    EXPECT_EQ(Data(Call("desDecrypt", {S(enc), S(key)}), "decryption"), data);
  }
}

TEST_F(Morvane53, DesDecryptEndsAtTheFirstZeroByte) {
  const std::string key = RandomText(24, 9);
  std::string enc =
      Data(Call("desEncrypt", {S("abc\0def"s), S(key)}), "encryption");
  Value r = Call("desDecrypt", {S(enc), S(key)});
  // The plaintext had seven bytes, but both the string and len stop before the zero byte, so
  // binary data does not survive the round trip.
  EXPECT_EQ(r, Value::Array({{"decryption", S("abc")}, {"len", L(3)}}));
}

// ---- Seeded key bytes ------------------------------------------------------

// libc's generator after srand(atoi(seed)), up to the first zero byte.
std::string PeerDesKey(int count, const char *seed) {
  // Reseeds the generator of the whole process, so the outcome does not depend on earlier draws,
  // but any later use of rand() is affected.
  std::srand(static_cast<unsigned>(std::atoi(seed)));
  std::string key;
  for (int i = 0; i < count; ++i) {
    char b = static_cast<char>(std::rand() & 0xff);
    // The key ends here and may be shorter than count; the zero byte itself is not part of it.
    if (b == '\0') break;
    key += b;
  }
  return key;
}

TEST_F(Morvane53, GenDESKeyIsLibcsSequenceAndRepeats) {
  for (const char *seed : {"12345", "777", "0"}) {
    SCOPED_TRACE(seed);
    std::string first = Data(Call("genDESKey", {L(24), S(seed)}), "key");
    // The second call must seed again; if it went on from where the first one stopped, the two
    // keys would differ.
    std::string second = Data(Call("genDESKey", {L(24), S(seed)}), "key");
    EXPECT_EQ(first, second);
    // Computed after both calls, and seeded afresh, so it cannot influence what the module drew.
    EXPECT_EQ(first, PeerDesKey(24, seed));
    // At most 24 and not exactly 24, because a zero byte among the draws cuts the key short.
    EXPECT_LE(first.size(), 24u);
  }
}

// The count goes through the parser's "l": floats are truncated, numeric
// strings read (trailing text with a notice), booleans are 0 or 1.
struct CountCase {
  const char *label;
  Value count;
  // The number the parser should arrive at; the expected key is computed from it.
  long as_long;
  // Whether the parser should complain about trailing text while still using the number in front
  // of it.
  bool notice;
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.label; }

class GenDESKeyCount : public Morvane53,
                       public ::testing::WithParamInterface<CountCase> {};

TEST_P(GenDESKeyCount, ReadsTheCountAsALong) {
  const CountCase &c = GetParam();
  Value r = Call("genDESKey", {c.count, S("4242")});
  if (c.notice) {
    // An ASSERT, since the next lines read the first warning and there must be one.
    ASSERT_EQ(engine_->warnings().size(), 1u);
    EXPECT_EQ(engine_->warnings()[0].level, E_NOTICE);
    EXPECT_EQ(engine_->warnings()[0].message,
              "A non well formed numeric value encountered");
  } else {
    EXPECT_TRUE(engine_->warnings().empty());
  }
  // The peer gets the count already converted, so a count that was rounded or misread gives a
  // different key or length.
  const std::string key = PeerDesKey(static_cast<int>(c.as_long), "4242");
  // len is the length of the key itself, which a zero byte can make smaller than the count asked
  // for. The array is expected in the notice case too: the notice does not stop the call.
  EXPECT_EQ(r, Value::Array({{"key", S(key)},
                             {"len", L(static_cast<long>(key.size()))}}));
}

// 8.9 becomes 8, not 9. A leading blank is accepted silently, while "8 bytes" yields 8 with the
// notice.
INSTANTIATE_TEST_SUITE_P(Engine53, GenDESKeyCount,
                         ::testing::ValuesIn(std::vector<CountCase>{
                             {"float", Value::Double(8.9), 8, false},
                             {"numeric_string", S(" 8"), 8, false},
                             {"float_string", S("8.5"), 8, false},
                             {"trailing_text", S("8 bytes"), 8, true},
                             {"true", Value::Bool(true), 1, false},
                         }),
                         [](const auto &info) {
                           // GoogleTest expects the name as a std::string, and the label is a
                           // plain C string.
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace php53test
