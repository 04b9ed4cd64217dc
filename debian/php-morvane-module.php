mod ext/morvane/morvane.ini
