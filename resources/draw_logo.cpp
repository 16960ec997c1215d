// Draws the panel's logo (logo.png: the raven mark over the CORVANE wordmark) and window icon
// (logo.ico: the mark alone, since a wordmark cannot be read at icon sizes). Run by hand when
// the logo changes; the build only copies the committed files:
//   g++ -std=c++20 -fPIC resources/draw_logo.cpp $(pkg-config --cflags --libs Qt6Gui) \
//       -o /tmp/draw_logo && QT_QPA_PLATFORM=offscreen /tmp/draw_logo resources
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor kBg("#0f1217");
const QColor kCard("#181c23");
const QColor kGold("#c8a14e");
const QColor kGold2("#dcb867");
const QColor kGoldDark("#8f6f2c");

// The raven, perched and facing right, in a 512 x 512 box.
QPainterPath raven_body() {
  QPainterPath p;
  p.moveTo(426, 176);                       // beak tip, hooked down
  p.cubicTo(404, 146, 370, 122, 332, 110);  // heavy upper edge of the beak
  p.cubicTo(304, 90, 254, 88, 230, 120);    // crown
  p.cubicTo(206, 150, 196, 176, 176, 204);  // nape
  p.cubicTo(148, 244, 132, 282, 124, 318);  // back
  p.lineTo(60, 418);                        // wedge tail
  p.lineTo(92, 414);
  p.lineTo(90, 438);
  p.lineTo(162, 366);
  p.cubicTo(214, 366, 284, 350, 318, 300);  // belly
  p.cubicTo(342, 264, 344, 226, 326, 200);  // breast
  p.lineTo(342, 204);                       // shaggy throat hackles
  p.lineTo(328, 190);
  p.lineTo(346, 190);
  p.lineTo(334, 178);
  p.cubicTo(362, 176, 400, 180, 426, 176);  // lower edge of the beak
  p.closeSubpath();
  return p;
}

QPainterPath raven_wing() {
  QPainterPath p;
  p.moveTo(206, 200);
  p.cubicTo(266, 200, 306, 240, 298, 290);
  p.cubicTo(274, 334, 214, 354, 152, 362);
  p.lineTo(96, 420);
  p.cubicTo(120, 334, 150, 252, 206, 200);
  p.closeSubpath();
  return p;
}

QPainterPath perch() {
  QPainterPath p;
  p.addRoundedRect(QRectF(150, 372, 230, 14), 7, 7);
  return p;
}

void draw_mark(QPainter& g) {
  QLinearGradient body(QPointF(120, 100), QPointF(380, 400));
  body.setColorAt(0, kGold2);
  body.setColorAt(1, kGold);
  g.setPen(Qt::NoPen);
  g.setBrush(body);
  g.drawPath(raven_body());
  // Legs down to the perch.
  g.setBrush(kGold);
  g.drawRect(QRectF(228, 340, 11, 36));
  g.drawRect(QRectF(258, 332, 11, 44));
  g.setBrush(kGoldDark);
  g.drawPath(raven_wing());
  // Feather lines across the wing.
  QPen line(kGold, 5, Qt::SolidLine, Qt::RoundCap);
  g.setPen(line);
  g.setBrush(Qt::NoBrush);
  g.drawLine(QPointF(240, 250), QPointF(150, 350));
  g.drawLine(QPointF(270, 268), QPointF(196, 346));
  g.setPen(Qt::NoPen);
  g.setBrush(kGold);
  g.drawPath(perch());
  // The eye: dark with a gold glint.
  g.setBrush(kBg);
  g.drawEllipse(QPointF(300, 128), 12, 12);
  g.setBrush(kGold2);
  g.drawEllipse(QPointF(304, 124), 4, 4);
}

void draw_tile(QPainter& g, qreal size) {
  g.setPen(QPen(QColor("#262b33"), size / 128));
  g.setBrush(kCard);
  g.drawRoundedRect(QRectF(size / 64, size / 64, size - size / 32, size - size / 32), size / 6,
                    size / 6);
  QPen ring(kGold, size / 96);
  ring.setColor(QColor(200, 161, 78, 90));
  g.setPen(ring);
  g.setBrush(Qt::NoBrush);
  g.drawRoundedRect(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88), size / 8, size / 8);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

  QImage logo(512, 512, QImage::Format_ARGB32_Premultiplied);
  logo.fill(Qt::transparent);
  {
    QPainter g(&logo);
    g.setRenderHint(QPainter::Antialiasing);
    draw_tile(g, 512);
    g.save();
    g.translate(64, 18);
    g.scale(0.78, 0.78);
    draw_mark(g);
    g.restore();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(70);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    g.setFont(font);
    g.setPen(kGold);
    g.drawText(QRectF(0, 356, 512, 100), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("CORVANE"));
  }
  QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  {
    QPainter g(&icon);
    g.setRenderHint(QPainter::Antialiasing);
    draw_tile(g, 256);
    g.translate(8, 4);
    g.scale(0.46, 0.46);
    draw_mark(g);
  }
  const bool ok =
      logo.save(dir + QStringLiteral("/logo.png"), "PNG") &&
      icon.convertToFormat(QImage::Format_ARGB32).save(dir + QStringLiteral("/logo.ico"), "ICO");
  if (!ok) std::fprintf(stderr, "draw_logo: cannot write the images into %s\n", qPrintable(dir));
  return ok ? 0 : 1;
}
