/*
 * Builds a tree of elements and comments in memory and writes it out as indented XML. Handles
 * point at shared nodes, so a change made through any of them shows up when ToBytes walks the tree
 * from the root. Child nodes and text exclude each other: the later call discards what the earlier
 * one put in. Attribute values and element texts are escaped while writing; tag names, attribute
 * names and comment texts go out exactly as given.
 */
#include "device/DeviceDocument.h"

#include <utility>
#include <vector>

struct TDeviceElement::TNode
{
    enum TKind { Element, Comment };
    TKind Kind = Element;
    QString Name;       // the tag of an element, the text of a comment
    std::vector<std::pair<QString, QString>> Attributes;
    std::vector<std::shared_ptr<TNode>> Children;
    bool HasText = false;
    QString Text;
};

QString TDeviceElement::TagName() const
{
    return Node ? Node->Name : QString();
}

void TDeviceElement::SetAttribute(const QString &name, const QString &value)
{
    if (!Node)
        return;
    for (auto &attribute : Node->Attributes)
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    Node->Attributes.emplace_back(name, value);
}

TDeviceElement TDeviceElement::AppendElement(const QString &name)
{
    if (!Node)
        return {};
    auto child = std::make_shared<TNode>();
    child->Name = name;
    // Drops a text set earlier: with HasText still true, Write would take the text branch and
    // leave the new child out.
    Node->HasText = false;
    Node->Text.clear();
    Node->Children.push_back(child);
    return TDeviceElement(child);
}

void TDeviceElement::AppendTextElement(const QString &name, const QString &text)
{
    // On a null element AppendElement gives a null handle, and SetText on that does nothing, so no
    // check is needed here.
    AppendElement(name).SetText(text);
}

void TDeviceElement::AppendComment(const QString &text)
{
    if (!Node)
        return;
    auto comment = std::make_shared<TNode>();
    comment->Kind = TNode::Comment;
    comment->Name = text;
    Node->HasText = false;
    Node->Text.clear();
    Node->Children.push_back(comment);
}

TDeviceElement TDeviceElement::ChildElement(const QString &name)
{
    if (!Node)
        return {};
    // The kind has to be tested too, because a comment keeps its text in Name and could match a
    // tag.
    for (const auto &child : Node->Children)
        if (child->Kind == TNode::Element && child->Name == name)
            return TDeviceElement(child);
    return AppendElement(name);
}

void TDeviceElement::SetText(const QString &text)
{
    if (!Node)
        return;
    // Handles to the removed children stay valid, but what is changed through them no longer
    // reaches the output.
    Node->Children.clear();
    Node->HasText = true;
    Node->Text = text;
}

TDeviceDocument::TDeviceDocument(const QString &rootName) : Root(std::make_shared<TDeviceElement::TNode>())
{
    // ToBytes dereferences the root's node without a check and relies on the one created here.
    Root.Node->Name = rootName;
}

namespace {

// Escapes that read back exactly: '&' and '<', and '>' too (XML needs it only after "]]"; files
// written so far have it escaped throughout); a carriage return, which a parser reads as a line feed;
// in an attribute also '"', and line breaks and tabs, which attribute normalisation turns into spaces.
QString Escaped(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source characters, so the '&' of an escape just written is not escaped
    // again: "a<&" gives "a&lt;&amp;".
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#xd;"); break;
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\n': out += attribute ? QLatin1String("&#xa;") : QLatin1String("\n"); break;
        case '\t': out += attribute ? QLatin1String("&#x9;") : QLatin1String("\t"); break;
        default: out += c;
        }
    }
    return out;
}

void Write(const TDeviceElement::TNode &node, int depth, QString &out)
{
    const QString indent(2 * depth, QLatin1Char(' '));
    if (node.Kind == TDeviceElement::TNode::Comment) {
        out += indent + QLatin1String("<!--") + node.Name + QLatin1String("-->\n");
        return;
    }
    out += indent + QLatin1Char('<') + node.Name;
    for (const auto &[name, value] : node.Attributes)
        out += QLatin1Char(' ') + name + QLatin1String("=\"") + Escaped(value, true) + QLatin1Char('"');
    // HasText is tested rather than the text itself, so an empty text gives <a></a>, while an
    // element with no content gives <a/>. No line break or indent goes around the text, since a
    // reader would take it as part of the value.
    if (node.HasText) {
        out += QLatin1Char('>') + Escaped(node.Text, false) + QLatin1String("</") + node.Name + QLatin1String(">\n");
    } else if (node.Children.empty()) {
        out += QLatin1String("/>\n");
    } else {
        out += QLatin1String(">\n");
        for (const auto &child : node.Children)
            Write(*child, depth + 1, out);
        out += indent + QLatin1String("</") + node.Name + QLatin1String(">\n");
    }
}

} // namespace

QByteArray TDeviceDocument::ToBytes() const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    Write(*Root.Node, 0, out);
    return out.toUtf8();
}
