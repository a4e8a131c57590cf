// The yardstick of the start-up benchmark: about the least a Qt Widgets program with a window does —
// a main window holding a table and a text view, shown at once.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* table = new QTableView(central);
    table->setModel(new QStandardItemModel(20, 4, table));
    layout->addWidget(table);
    layout->addWidget(new QPlainTextEdit(central));
    window.setCentralWidget(central);
    window.resize(880, 660);
    window.show();
    return QApplication::exec();
}
