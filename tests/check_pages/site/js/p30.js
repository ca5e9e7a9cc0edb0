document.write('p30' + String.fromCharCode(64) + 'example.com');
