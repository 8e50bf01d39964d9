/*
 * Checks how callback and site addresses are recognised and how the code and implicit sign-in
 * flows build their addresses and read what comes back. The functions get fixed text and, for
 * expiry times, a fixed clock, so no network or browser takes part. Three of the tests walk a
 * table and print the failing row's input; the others compare single results. The two flows treat
 * encoding differently: the code flow decodes a value once, while the implicit flow keeps it as it
 * stood in the fragment.
 */
#include "WebAuthorization.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace WebAuthorization;

// Scheme, host, port and path must agree, while the query plays no part. The host's letter case,
// one slash at the end and an explicit 443, the default port of https, make no difference.
TEST(WebAuthorizationTest, OnlyTheCallbackItselfIsTheCallback)
{
    const QUrl callback(QStringLiteral("https://maker.example/oauth/callback"));
    // The refused rows are near misses. The host "maker.example.evil.test" starts with the right
    // host, "callbackx" starts with the right path, and the row with "next=" holds the whole
    // callback inside its query, so comparing prefixes or searching the text would accept them.
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"https://maker.example/oauth/callback?code=X", true},
        {"https://maker.example/oauth/callback/?code=X", true},
        {"https://MAKER.example:443/oauth/callback?error=access_denied", true},
        {"https://maker.example.evil.test/oauth/callback?code=X", false},
        {"https://evil.test/oauth/callback?code=X", false},
        {"https://evil.test/page?next=https://maker.example/oauth/callback?code=X", false},
        {"http://maker.example/oauth/callback?code=X", false},
        {"https://maker.example:8443/oauth/callback?code=X", false},
        {"https://maker.example/oauth/callbackx?code=X", false},
        {"https://maker.example/oauth/callback/more?code=X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCallback(QUrl(QString::fromLatin1(c.address)), callback), c.taken) << c.address;
}

TEST(WebAuthorizationTest, PagesOfTheSiteAreTheSitePathAndBelow)
{
    // The site is given with a slash at the end, yet "/app" without one belongs to it.
    // "/application" shares the letters but not the path segment, so a plain prefix test on "/app"
    // would be too wide.
    const QUrl site(QStringLiteral("https://maker.example/app/"));
    EXPECT_TRUE(isOnSite(QUrl(QStringLiteral("https://maker.example/app")), site));
    EXPECT_TRUE(isOnSite(QUrl(QStringLiteral("https://maker.example/app/help?x=1")), site));
    EXPECT_FALSE(isOnSite(QUrl(QStringLiteral("https://maker.example/application")), site));
    EXPECT_FALSE(isOnSite(QUrl(QStringLiteral("https://maker.example.evil.test/app")), site));
}

TEST(WebAuthorizationTest, CodeFlowCallbacks)
{
    // An error takes precedence when a code is present too, as in "error=x&code=Y". With neither,
    // the kind is Missing and the value is empty, whether or not there is a query.
    const struct {
        const char* address;
        CodeFlow::Callback::Kind kind;
        const char* value;
    } cases[] = {
        {"https://m.example/cb/?code=X&state=Y", CodeFlow::Callback::Code, "X"},
        {"https://m.example/cb?code=X", CodeFlow::Callback::Code, "X"},
        // An encoded code is decoded once; "+" stays a plus.
        {"https://m.example/cb?code=4%2Fa%2Bb", CodeFlow::Callback::Code, "4/a+b"},
        {"https://m.example/cb?code=4/a+b", CodeFlow::Callback::Code, "4/a+b"},
        {"https://m.example/cb/?error=access_denied", CodeFlow::Callback::Error, "access_denied"},
        {"https://m.example/cb?error=x&code=Y", CodeFlow::Callback::Error, "x"},
        {"https://m.example/cb?state=Y", CodeFlow::Callback::Missing, ""},
        {"https://m.example/cb", CodeFlow::Callback::Missing, ""},
    };
    for (const auto& c : cases) {
        const auto callback = CodeFlow::readCallback(QUrl(QString::fromLatin1(c.address)));
        EXPECT_EQ(callback.kind, c.kind) << c.address;
        EXPECT_EQ(callback.value, QString::fromLatin1(c.value)) << c.address;
    }
    // For a callback without code or error, the query is handed back with its question mark, so
    // that what arrived can be shown.
    EXPECT_EQ(CodeFlow::readCallback(QUrl(QStringLiteral("https://m.example/cb?state=Y"))).received,
              QStringLiteral("?state=Y"));
}

TEST(WebAuthorizationTest, CodeFlowAddressesAndTokenRequest)
{
    // This address ends with a slash and the paths checked below start with one; the result must
    // hold a single slash there.
    const QUrl accounts(QStringLiteral("https://accounts.example/"));
    const QUrl callback(QStringLiteral("https://maker.example/cb"));
    // The scope holds a space and an ampersand. Left unencoded, the ampersand would end the
    // parameter and "b" would become a parameter of its own.
    const QUrl address = CodeFlow::authorizationAddress(accounts, QStringLiteral("https://api.example/auth/drive a&b"),
                                                        callback, QStringLiteral("123-abc"));
    EXPECT_EQ(address.path(), QStringLiteral("/o/oauth2/auth"));
    // The address is parsed back from its encoded form, so the checks compare the values a server
    // would read and not one spelling of the encoding.
    const QUrlQuery query(address.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("https://api.example/auth/drive a&b"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), callback.toString());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("123-abc"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("approval_prompt")), QStringLiteral("force"));
    EXPECT_EQ(CodeFlow::tokenAddress(accounts).toString(), QStringLiteral("https://accounts.example/o/oauth2/token"));

    // The code is in the decoded form that readCallback returns. In form data a bare plus means a
    // space, so it must become %2B, and the secret's own "&" and "=" become %26 and %3D. The
    // comparison is by bytes, so the order of the fields is fixed too.
    const QByteArray body =
        CodeFlow::tokenRequestBody(QStringLiteral("4/a+b"), QStringLiteral("id"), QStringLiteral("s&=x"), callback);
    EXPECT_EQ(body, QByteArray("code=4%2Fa%2Bb&client_id=id&client_secret=s%26%3Dx"
                               "&redirect_uri=https%3A%2F%2Fmaker.example%2Fcb&grant_type=authorization_code"));
}

TEST(WebAuthorizationTest, TokenResponses)
{
    // The time is passed in, so the expected values are exact: 3600 seconds give 1700003600, and
    // "60" as a string gives 1700000060. A lifetime that is absent or not a number gives the
    // present time, so the token counts as expired at once but is still taken. Refused are an
    // answer without an access token, a JSON array, a page of HTML and an empty body.
    const qint64 now = 1'700'000'000;
    const struct {
        const char* body;
        bool taken;
        const char* refresh;
        qint64 expiresAt;
    } cases[] = {
        {R"({"access_token":"A","refresh_token":"R","expires_in":3600})", true, "R", now + 3600},
        {R"({"access_token":"A","expires_in":"60"})", true, nullptr, now + 60},
        {R"({"access_token":"A","expires_in":"soon"})", true, nullptr, now},
        {R"({"access_token":"A"})", true, nullptr, now},
        {R"({"error":"invalid_grant"})", false, nullptr, 0},
        {R"(["access_token"])", false, nullptr, 0},
        {"<html>oops</html>", false, nullptr, 0},
        {"", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto values = CodeFlow::readTokenResponse(QByteArray(c.body), now);
        // A mismatch ends the test here, before values is dereferenced below; rows that are
        // rightly refused have nothing more to compare.
        ASSERT_EQ(values.has_value(), c.taken) << c.body;
        if (!values)
            continue;
        EXPECT_EQ(values->value(QStringLiteral("access_token")).toString(), QStringLiteral("A"));
        // Without a refresh token the key must be absent, not present with an empty value.
        EXPECT_EQ(values->contains(QStringLiteral("refresh_token")), c.refresh != nullptr) << c.body;
        EXPECT_EQ(values->value(QStringLiteral("expires_at")).toLongLong(), c.expiresAt) << c.body;
    }
}

TEST(WebAuthorizationTest, ImplicitFlowFragmentsAndPages)
{
    EXPECT_EQ(ImplicitFlow::callbackAddress(QUrl(QStringLiteral("https://maker.example/"))).toString(),
              QStringLiteral("https://maker.example/callback"));
    // This base has no slash at the end and the one above has; both give a path with one slash.
    const QUrl address =
        ImplicitFlow::authorizationAddress(QUrl(QStringLiteral("https://api.example")), QStringLiteral("abc123"));
    EXPECT_EQ(address.toString(),
              QStringLiteral("https://api.example/oauth2/authorize?client_id=abc123&response_type=token"));

    // The value "A%2B" comes out still encoded, and token_type is left out of the result.
    const auto tokens = ImplicitFlow::tokensFromFragment(
        QStringLiteral("access_token=A%2B&token_type=bearer&refresh_token=R&account_username=U"));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(*tokens, (QVariantMap{{QStringLiteral("access_token"), QStringLiteral("A%2B")},
                                    {QStringLiteral("refresh_token"), QStringLiteral("R")},
                                    {QStringLiteral("account_username"), QStringLiteral("U")}}));
    // A fragment without a refresh token gives no tokens, though it has an access token.
    EXPECT_FALSE(ImplicitFlow::tokensFromFragment(QStringLiteral("access_token=A&account_username=U")));

    // The last of two equal names wins, so a is 2. A value ends at a second equals sign, so b is
    // "x". A name without an equals sign is dropped, as c is, while "d=" stays with an empty
    // value.
    const auto parts = ImplicitFlow::readFragment(QStringLiteral("a=1&a=2&b=x=y&c&d="));
    EXPECT_EQ(parts, (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("2")},
                                             {QStringLiteral("b"), QStringLiteral("x")},
                                             {QStringLiteral("d"), QString()}}));

    using Check = ImplicitFlow::PageCheck;
    // A page of ordinary HTML passes. A JSON answer with success false is a failure, except when
    // its error asks for response_type: that one is answered by loading the address again with the
    // parameter, which withResponseType appends after the existing query.
    EXPECT_EQ(ImplicitFlow::checkPage(QStringLiteral("<p>Sign in</p>")), Check::Fine);
    EXPECT_EQ(ImplicitFlow::checkPage(QStringLiteral(R"({"data":{"error":"Unauthorized"},"success":false})")),
              Check::Failed);
    EXPECT_EQ(ImplicitFlow::checkPage(
                  QStringLiteral(R"({"data":{"error":"client_id and response_type are required"},"success":false})")),
              Check::ReloadWithResponseType);
    EXPECT_EQ(ImplicitFlow::withResponseType(QUrl(QStringLiteral("https://api.example/oauth2/authorize?client_id=a")))
                  .toString(),
              QStringLiteral("https://api.example/oauth2/authorize?client_id=a&response_type=token"));
}
