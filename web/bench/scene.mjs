// A gray test scene of any size, the same in Node.js and in the browser:
// gradients, discs and bars over light noise, so that every stage of the
// detector (and hysteresis along long edges) has work.
export function scene(width, height) {
  const data = new Uint8Array(width * height);
  let s = 12345;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let v = 60 + (80 * x) / width + (40 * y) / height;
      const dx = x - width * 0.3, dy = y - height * 0.4;
      if (dx * dx + dy * dy < (height * 0.2) ** 2) v += 70;
      if (((x / 97) | 0) % 3 === 0 && y > height * 0.6) v -= 50;
      if (x > width * 0.6 && y < x - width * 0.5) v += 45;
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      v += (s >>> 28) - 8;
      data[y * width + x] = Math.max(0, Math.min(255, Math.round(v)));
    }
  }
  return { width, height, channels: 1, data };
}
