/*
 * Drives the options panel for uploads to an S3 bucket. description supplies the rules that work
 * on plain values without a panel: where the secret is stored and which fields must be filled.
 * createView wires the widgets, and displayView fills in the default server once the view exists.
 * Typing in the server, bucket or folder field rebuilds "root_url" in the object controller, and
 * testConnection hands the controller's content to ConnectionTest once the fields validate.
 */
#include "AmazonS3LoginViewController.h"
#include "ui_AmazonS3LoginViewController.h"

#include "ConnectionTest.h"
#include "PanelSupport.h"
#include "Spinner.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
const QString ServerKey = QStringLiteral("server");
const QString AccessKeyIdKey = QStringLiteral("access_key_id");
const QString SecretKey = QStringLiteral("access_secret");
const QString BucketKey = QStringLiteral("bucket_name");
} // namespace

// The test object is made before the view because createView gives it the button and spinner. As a
// child of this controller it is deleted with it.
AmazonS3LoginViewController::AmazonS3LoginViewController()
    : ActionViewController(QStringLiteral("AmazonS3Login")), m_connectionTest(new ConnectionTest(this))
{
}

AmazonS3LoginViewController::~AmazonS3LoginViewController() = default;

OptionPanelDescription AmazonS3LoginViewController::description()
{
    OptionPanelDescription panel;
    panel.optionsNib = QStringLiteral("AmazonS3Login");
    panel.needsKeychainStorage = true;
    // One service for every region, so that the key id alone finds the secret.
    panel.keychainServiceName = [](const QVariantMap&) { return UsEndpoint; };
    // The access key id is the account name, so secrets of different key ids are kept apart.
    // Without a key id the name is empty.
    panel.keychainAccountName = [](const QVariantMap& values) {
        return values.contains(AccessKeyIdKey) ? values.value(AccessKeyIdKey).toString() : QString();
    };
    panel.keychainPasswordKey = [](const QVariantMap&) { return SecretKey; };
    // The bucket is listed twice, first for a missing name and then for a badly formed one. The
    // function in the second entry returns true when the value is wrong.
    const QList<PanelSupport::FieldCheck> checks = {
        {ServerKey, QStringLiteral("You must enter your AWS Server.\n\nThis depends on which region your S3 region is "
                                   "in - for the US region it is ") +
                        UsEndpoint},
        {AccessKeyIdKey, QStringLiteral("You must enter your AWS Access Key ID.\n\nThis can be found in the Security "
                                        "Credentials section of the AWS portal.")},
        {SecretKey, QStringLiteral("You must enter your AWS Secret Access Key.\n\nThis can be found in the Security "
                                   "Credentials section of the AWS portal.")},
        {BucketKey,
         QStringLiteral("You must enter the name of the Amazon S3 bucket that you would like to upload files to.")},
        {BucketKey,
         QStringLiteral("Bucket name is invalid.\n\nBucket names can contain lowercase letters, numbers, and hyphens "
                        "and must be at least 3 and no more than 63 characters long."),
         [](const QVariant& value) {
             // "my-bucket" passes; "ab" fails for having fewer than 3 characters and "My-Bucket"
             // for its capitals. Dots and underscores are accepted too.
             static const QRegularExpression valid(QStringLiteral("^[a-z0-9_.-]{3,63}$"));
             return !valid.match(value.toString()).hasMatch();
         }},
    };
    // The list is captured by value because the function outlives this call.
    panel.validateFields = [checks](const QVariantMap& values) { return PanelSupport::checkFields(values, checks); };
    return panel;
}

QWidget* AmazonS3LoginViewController::createView()
{
    auto* view = new QWidget;
    // This struct only holds pointers and may go out of scope; the widgets belong to view, so the
    // members set below stay valid as long as it does.
    Ui::AmazonS3LoginOptionsView ui;
    ui.setupUi(view);
    m_testConnection = ui.testConnection;
    m_spinner = ui.spinner;
    m_serverName = ui.serverName;
    m_bucketName = ui.bucketName;
    m_folder = ui.folder;
    m_connectionTest->setControls(m_testConnection, m_spinner);
    connect(m_testConnection, &QPushButton::clicked, this, &AmazonS3LoginViewController::testConnection);
    connect(ui.help, &QPushButton::clicked, this, &AmazonS3LoginViewController::amazonS3Help);
    // Typing only: values filled in by the program leave "root_url" alone.
    for (QLineEdit* field : {m_serverName, m_bucketName, m_folder})
        connect(field, &QLineEdit::textEdited, this, [this, field] { textDidChange(field); });
    return view;
}

void AmazonS3LoginViewController::displayView()
{
    loadView();
    // Tests for the key and not for an empty value, so a server stored as empty is left as it is.
    if (!objectController()->content().contains(ServerKey))
        objectController()->setValue(ServerKey, UsEndpoint);
    m_connectionTest->displayButton();
}

void AmazonS3LoginViewController::textDidChange(QLineEdit* field)
{
    if (field != m_serverName && field != m_bucketName && field != m_folder)
        return;
    // The slash comes with the folder: bucket "photos", server "host" and folder "img" give the
    // host photos.host and the path /img, and an empty folder adds nothing. All three fields are
    // read whichever one changed.
    const QString folderPart = m_folder->text().isEmpty() ? QString() : QStringLiteral("/") + m_folder->text();
    objectController()->setValue(
        QStringLiteral("root_url"),
        QStringLiteral("https://%1.%2%3").arg(m_bucketName->text(), m_serverName->text(), folderPart));
}

void AmazonS3LoginViewController::amazonS3Help()
{
    PanelSupport::openMakerPage(HelpPath);
}

void AmazonS3LoginViewController::testConnection()
{
    // Incomplete or malformed fields stop here, before any connection is tried.
    if (!validateFields())
        return;
    m_connectionTest->start(objectController()->content());
}
