#!/usr/bin/python3
"""Draws screenshot-like images of known UI text for the text recognition
benchmark: a window with a title, a toolbar of buttons (the suggested one
white on the accent colour), labelled rows (one selected, white on the
accent colour), a check box and a status bar, at text sizes from 9 to 24 px, in light and dark
themes, in English, German, French and Spanish.

Usage: make_screenshots.py OUTPUT_DIR
Writes NN.png and NN.txt (the text in reading order, one row per line) for
every image, and manifest.tsv (image, language identifier, truth file, text
size in pixels)."""
import os
import random
import sys

import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
import cairo  # noqa: E402
from gi.repository import Pango, PangoCairo  # noqa: E402

PHRASES = {
    "en": {
        "titles": ["Project Settings", "Network Connections", "Document Properties", "Backup and Restore", "Printer Queue"],
        "buttons": ["Open", "Save", "Share", "Export", "Delete", "Refresh", "Cancel", "Apply"],
        "labels": ["Account name", "Last modified", "Storage used", "Proxy server", "Download folder", "Language", "Time zone", "Update channel"],
        "values": ["daniel.kessler", "12 March 2024, 09:41", "18.4 GB of 64 GB", "proxy.internal:3128", "/home/daniel/Downloads", "English (UK)", "Europe/London", "Stable"],
        "checks": ["Show hidden files", "Start automatically at login", "Send anonymous usage reports"],
        "status": ["Ready", "3 items selected", "Connected to vpn-gateway-2", "Synchronised 5 minutes ago"],
    },
    "de": {
        "titles": ["Projekteinstellungen", "Netzwerkverbindungen", "Dokumenteigenschaften", "Sicherung und Wiederherstellung"],
        "buttons": ["Öffnen", "Speichern", "Teilen", "Exportieren", "Löschen", "Abbrechen", "Übernehmen"],
        "labels": ["Kontoname", "Zuletzt geändert", "Belegter Speicher", "Proxyserver", "Downloadordner", "Sprache", "Zeitzone"],
        "values": ["jürgen.weiß", "12. März 2024, 09:41", "18,4 GB von 64 GB", "proxy.intern:3128", "/home/jürgen/Downloads", "Deutsch", "Europa/Berlin"],
        "checks": ["Versteckte Dateien anzeigen", "Beim Anmelden automatisch starten", "Größe automatisch anpassen"],
        "status": ["Bereit", "3 Elemente ausgewählt", "Verbunden mit Gateway Süd", "Vor 5 Minuten synchronisiert"],
    },
    "fr": {
        "titles": ["Paramètres du projet", "Connexions réseau", "Propriétés du document", "Sauvegarde et restauration"],
        "buttons": ["Ouvrir", "Enregistrer", "Partager", "Exporter", "Supprimer", "Annuler", "Appliquer"],
        "labels": ["Nom du compte", "Dernière modification", "Espace utilisé", "Serveur mandataire", "Dossier de téléchargement", "Langue"],
        "values": ["hélène.durand", "12 mars 2024, 09:41", "18,4 Go sur 64 Go", "proxy.interne:3128", "/home/hélène/Téléchargements", "Français"],
        "checks": ["Afficher les fichiers cachés", "Démarrer automatiquement à la connexion", "Envoyer des rapports anonymes"],
        "status": ["Prêt", "3 éléments sélectionnés", "Connecté à la passerelle", "Synchronisé il y a 5 minutes"],
    },
    "es": {
        "titles": ["Configuración del proyecto", "Conexiones de red", "Propiedades del documento", "Copia de seguridad"],
        "buttons": ["Abrir", "Guardar", "Compartir", "Exportar", "Eliminar", "Cancelar", "Aplicar"],
        "labels": ["Nombre de cuenta", "Última modificación", "Almacenamiento usado", "Servidor proxy", "Carpeta de descargas", "Idioma"],
        "values": ["íñigo.muñoz", "12 de marzo de 2024, 09:41", "18,4 GB de 64 GB", "proxy.interno:3128", "/home/iñigo/Descargas", "Español"],
        "checks": ["Mostrar archivos ocultos", "Iniciar automáticamente al entrar", "Enviar informes anónimos"],
        "status": ["Listo", "3 elementos seleccionados", "Conectado a la pasarela", "Sincronizado hace 5 minutos"],
    },
}

THEMES = {
    "light": {"window": (0.98, 0.98, 0.98), "title": (0.90, 0.90, 0.91), "text": (0.13, 0.13, 0.14),
              "dim": (0.36, 0.36, 0.40), "button": (0.94, 0.94, 0.95), "border": (0.75, 0.75, 0.78), "accent": (0.21, 0.52, 0.89)},
    "dark": {"window": (0.16, 0.16, 0.17), "title": (0.11, 0.11, 0.12), "text": (0.93, 0.93, 0.94),
             "dim": (0.70, 0.70, 0.74), "button": (0.24, 0.24, 0.26), "border": (0.36, 0.36, 0.40), "accent": (0.21, 0.52, 0.89)},
}

FONTS = ["DejaVu Sans", "Liberation Sans", "Nimbus Sans"]
SIZES = [9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24]
LANGUAGES = ["en", "en", "de", "fr", "es"]
IMAGE_COUNT = 24


def text_layout(context, font, size, text, bold=False):
    layout = PangoCairo.create_layout(context)
    description = Pango.FontDescription.from_string(f"{font} {'Bold ' if bold else ''}{size}px")
    layout.set_font_description(description)
    layout.set_text(text, -1)
    return layout


def draw_text(context, layout, x, y, colour):
    context.set_source_rgb(*colour)
    context.move_to(x, y)
    PangoCairo.show_layout(context, layout)
    _, logical = layout.get_pixel_extents()
    return logical.width, logical.height


def rounded_rectangle(context, x, y, width, height, radius):
    context.new_sub_path()
    context.arc(x + width - radius, y + radius, radius, -1.5708, 0)
    context.arc(x + width - radius, y + height - radius, radius, 0, 1.5708)
    context.arc(x + radius, y + height - radius, radius, 1.5708, 3.1416)
    context.arc(x + radius, y + radius, radius, 3.1416, 4.7124)
    context.close_path()


class Screen:
    """Lays out rows top to bottom and records their text in reading order."""

    def __init__(self, context, theme, font, size, width):
        self.context, self.theme, self.font, self.size, self.width = context, theme, font, size, width
        self.rows = []
        self.y = 0

    def title_bar(self, text):
        height = int(self.size * 2.4)
        self.context.set_source_rgb(*self.theme["title"])
        self.context.rectangle(0, 0, self.width, height)
        self.context.fill()
        layout = text_layout(self.context, self.font, self.size + 1, text, bold=True)
        _, logical = layout.get_pixel_extents()
        draw_text(self.context, layout, (self.width - logical.width) / 2, (height - logical.height) / 2, self.theme["text"])
        self.rows.append(text)
        self.y = height + self.size

    def toolbar(self, labels):
        """Buttons in a row; the last is the suggested action, white on the accent colour."""
        x = self.size
        padding = self.size * 0.8
        height = self.size * 2.2
        for index, label in enumerate(labels):
            suggested = index == len(labels) - 1
            layout = text_layout(self.context, self.font, self.size, label)
            _, logical = layout.get_pixel_extents()
            width = logical.width + 2 * padding
            rounded_rectangle(self.context, x, self.y, width, height, 4)
            self.context.set_source_rgb(*(self.theme["accent"] if suggested else self.theme["button"]))
            self.context.fill_preserve()
            self.context.set_source_rgb(*self.theme["border"])
            self.context.set_line_width(1)
            self.context.stroke()
            ink = (1, 1, 1) if suggested else self.theme["text"]
            draw_text(self.context, layout, x + padding, self.y + (height - logical.height) / 2, ink)
            x += width + self.size * 1.5
        self.rows.append(" ".join(labels))
        self.y += height + self.size * 1.2

    def labelled_row(self, label, value, selected=False):
        """A label and its value; a selected row is white on the accent colour."""
        label_layout = text_layout(self.context, self.font, self.size, label)
        _, label_height = label_layout.get_pixel_extents()[1].width, label_layout.get_pixel_extents()[1].height
        if selected:
            self.context.set_source_rgb(*self.theme["accent"])
            self.context.rectangle(self.size * 0.5, self.y - self.size * 0.3, self.width - self.size, label_height + self.size * 0.6)
            self.context.fill()
        draw_text(self.context, label_layout, self.size * 1.5, self.y, (1, 1, 1) if selected else self.theme["dim"])
        value_layout = text_layout(self.context, self.font, self.size, value)
        width, height = draw_text(self.context, value_layout, self.width * 0.45, self.y, (1, 1, 1) if selected else self.theme["text"])
        self.rows.append(f"{label} {value}")
        self.y += height + self.size * 0.9

    def check_row(self, text):
        box = self.size
        self.context.set_source_rgb(*self.theme["accent"])
        self.context.rectangle(self.size * 1.5, self.y + 2, box, box)
        self.context.fill()
        layout = text_layout(self.context, self.font, self.size, text)
        _, height = draw_text(self.context, layout, self.size * 1.5 + box * 1.8, self.y, self.theme["text"])
        self.rows.append(text)
        self.y += height + self.size * 0.9

    def status_bar(self, text, image_height):
        top = image_height - int(self.size * 2.2)
        self.context.set_source_rgb(*self.theme["title"])
        self.context.rectangle(0, top, self.width, image_height - top)
        self.context.fill()
        layout = text_layout(self.context, self.font, self.size, text)
        _, logical = layout.get_pixel_extents()
        draw_text(self.context, layout, self.size, top + (image_height - top - logical.height) / 2, self.theme["dim"])
        self.rows.append(text)


def draw_screen(index, output):
    chooser = random.Random(index)
    language = LANGUAGES[index % len(LANGUAGES)]
    size = SIZES[index % len(SIZES)]
    theme = THEMES["dark" if index % 2 else "light"]
    font = FONTS[index % len(FONTS)]
    words = PHRASES[language]
    width = int(size * 48)
    height = int(size * 27)

    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    context = cairo.Context(surface)
    context.set_source_rgb(*theme["window"])
    context.paint()
    screen = Screen(context, theme, font, size, width)
    screen.title_bar(chooser.choice(words["titles"]))
    screen.toolbar(chooser.sample(words["buttons"], 4))
    selected_row = chooser.randrange(4)
    for row, label_index in enumerate(chooser.sample(range(len(words["labels"])), 4)):
        screen.labelled_row(words["labels"][label_index], words["values"][label_index], selected=row == selected_row)
    screen.check_row(chooser.choice(words["checks"]))
    screen.status_bar(chooser.choice(words["status"]), height)

    name = f"{index:02d}"
    surface.write_to_png(os.path.join(output, name + ".png"))
    with open(os.path.join(output, name + ".txt"), "w", encoding="utf-8") as truth:
        truth.write("\n".join(screen.rows) + "\n")
    return f"{name}.png\t{language}\t{name}.txt\t{size}\n"


def main():
    output = sys.argv[1]
    os.makedirs(output, exist_ok=True)
    rows = [draw_screen(index, output) for index in range(IMAGE_COUNT)]
    with open(os.path.join(output, "manifest.tsv"), "w", encoding="utf-8") as manifest:
        manifest.writelines(rows)


if __name__ == "__main__":
    main()
