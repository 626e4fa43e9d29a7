#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Device files as they are written. Qt 6.4's DOM keeps an element's attributes in a hash and writes
// them in a different order on every run; these elements keep attributes and children in the order
// they were set, so a file lists them in the documented order and the same data always gives the
// same bytes. Files are read with QDomDocument (TDeviceFile); only writing goes through here.
//
// An element holds either child nodes (elements and comments) or one text. Handles share their node,
// like QDomElement: a copy refers to the same element.
class TDeviceElement
{
public:
    TDeviceElement() = default;     // a null element: changing it does nothing

    bool IsNull() const { return !Node; }
    QString TagName() const;

    // A new name goes after the attributes set before; a name set again keeps its place.
    void SetAttribute(const QString &name, const QString &value);
    // Appends a child element and returns it.
    TDeviceElement AppendElement(const QString &name);
    // Appends a child element whose content is the text.
    void AppendTextElement(const QString &name, const QString &text);
    void AppendComment(const QString &text);
    // The first child element of that name, appended when there is none.
    TDeviceElement ChildElement(const QString &name);
    // Makes the text the element's whole content.
    void SetText(const QString &text);

    struct TNode;

private:
    explicit TDeviceElement(std::shared_ptr<TNode> node) : Node(std::move(node)) {}
    std::shared_ptr<TNode> Node;
    friend class TDeviceDocument;
};

class TDeviceDocument
{
public:
    explicit TDeviceDocument(const QString &rootName);

    TDeviceElement DocumentElement() const { return Root; }
    // The whole file: the XML declaration (version 1.0, UTF-8, no byte-order mark), then every element
    // and comment on a line of its own, two blanks further in per level, a text kept with its element.
    QByteArray ToBytes() const;

private:
    TDeviceElement Root;
};
