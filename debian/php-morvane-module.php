mod debian/morvane.ini
